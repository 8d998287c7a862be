#pragma once
// The diagnostic log: every entry goes to standard output and is appended to
// "Log(<executable>)<year>-<month>-<day>.txt" in the current folder, one file
// per host program and day. Safe from any thread; whole entries never
// interleave. Nothing is reported to the caller, and the log adds no line end
// of its own.
//
// No caller waits on a disk or a console: a call notes the moment and takes
// its arguments by value, and one writer thread formats the entries in order
// and writes them, within milliseconds. Standard output gets a copy only
// while it takes more without waiting; lines it misses are counted, and one
// line says how many once it takes more again. The file gets every entry
// unless the queue of entries not yet written is full (a disk that stopped
// taking writes), when the entries beyond it are dropped and counted in the
// same way. Everything queued is written at the process's end.

#include "transport/LogEntry.h"
#include "util/LocalTime.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

// One entry "[hh:mm:ss.mmm]:" followed by the message formatted from format
// (at most 1023 bytes; longer messages are cut).
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogMessage, with the prefix "[hh:mm:ss.mmm]文件<file>第<line>行:" naming a
// source place; file is written as given. A line of 0 gives the plain prefix.
void LogMessageAt(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Entries noted one after the other and handed to the log together, so that
// a thread logging a burst (the receive thread, a batch of datagrams) takes
// the log's lock once for them: the entries keep their order, and their
// moment is when they are handed over. Plain entries only.
class CLogBatch {
public:
    CLogBatch() = default;
    ~CLogBatch() { Submit(); }
    CLogBatch(const CLogBatch&) = delete;
    CLogBatch& operator=(const CLogBatch&) = delete;

    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a format of plain conversions, one field each (an int for
    // %d, a text or LogField::Hex bytes for %s): the values and bytes are
    // copied as they are, the format kept by its address (so a literal), and
    // the log's writer makes the text.
    template <size_t N, class... Fields>
    void AddFields(const char (&format)[N], const Fields&... fields) {
        const std::array<LogField, sizeof...(Fields)> all{LogField(fields)...};
        AddFieldList(format, all);
    }
    // Hands the entries noted so far to the log; the batch keeps its memory.
    void Submit();

private:
    // Messages packed into one entry, in bytes, before the next one starts.
    static constexpr size_t kPackedEntryBytes = size_t{16} * 1024;
    void AddFieldList(const char* format, std::span<const LogField> fields);

    std::vector<LogEntry> m_entries;
    size_t m_nCount = 0; // entries in use; the rest wait to be used again
};

// Where the log reads the time of each entry. It is called with the log's
// queue lock held, so it must neither log nor wait for anything.
using LogClock = LocalTime (*)();

// Replaces the clock and returns the previous one; nullptr restores the
// system's local time. Meant for tests.
LogClock SetLogClock(LogClock clock);

// Returns once every entry logged before the call is written (the console
// copy offered). For tests, and for callers about to read the file.
void FlushLog();

// Writes what is queued and closes the open log file; the next entry opens it
// again. For tests and for shutdown.
void CloseLogFile();

// Where the console copy of each entry goes. The module uses standard output;
// a program whose standard output carries data (JSON, CSV) moves it to
// standard error.
enum class LogConsole { StandardOutput, StandardError };
void SetLogConsole(LogConsole console);

// Whether entries are written at all (console and file); on unless switched
// off. A program that keeps its log off by default switches it off first.
void SetLogEnabled(bool enabled);
// Whether it is on: a caller whose arguments are dear to build (a hex dump
// of every datagram) skips them while it is off.
bool IsLogEnabled();
