#pragma once
// The diagnostic log: every entry goes to standard output and is appended to
// "Log(<executable>)<year>-<month>-<day>.txt" in the current folder, one file
// per host program and day. Safe from any thread; whole entries never
// interleave. Nothing is reported to the caller, and the log adds no line end
// of its own.

#include "util/LocalTime.h"

// One entry "[hh:mm:ss.mmm]:" followed by the message formatted from format
// (at most 1023 bytes; longer messages are cut).
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogMessage, with the prefix "[hh:mm:ss.mmm]文件<file>第<line>行:" naming a
// source place; file is written as given. A line of 0 gives the plain prefix.
void LogMessageAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Where the log reads the time of each entry. It is called with the log's
// lock held, so it must neither log nor wait for anything.
using LogClock = LocalTime (*)();

// Replaces the clock and returns the previous one; nullptr restores the
// system's local time. Meant for tests.
LogClock SetLogClock(LogClock clock);

// Closes the open log file; the next entry opens it again. For tests and for
// shutdown.
void CloseLogFile();

// Where the console copy of each entry goes. The module uses standard output;
// a program whose standard output carries data (JSON, CSV) moves it to
// standard error.
enum class LogConsole { StandardOutput, StandardError };
void SetLogConsole(LogConsole console);

// Whether entries are written at all (console and file); on unless switched
// off. A program that keeps its log off by default switches it off first.
void SetLogEnabled(bool enabled);
