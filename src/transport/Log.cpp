#include "transport/Log.h"

#include "util/FileDescriptor.h"
#include "util/ProcessPaths.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMessageBufferSize = 2048;
constexpr size_t kMessageMaxLength = 1023;
constexpr size_t kFileNameSize = 260;

struct LogState {
    std::recursive_mutex lock;
    CFileDescriptor file; // appending, so each write lands at the end even with other writers
    char szCurrentName[kFileNameSize] = {};
    LogClock clock = &GetLocalTime;
    FILE* console = stdout;
    bool enabled = true;
    const std::string executable = HostExecutableName(); // does not change while the process lives
};

// Never destroyed: objects torn down at process end may still log, and the
// lock and the executable's name must outlive them. The process closes the
// file.
LogState& TheLog() {
    static LogState& state = *new LogState;
    return state;
}

void FormatMessage(std::span<char, kMessageBufferSize> out, const char* format, va_list args) {
    out[0] = '\0';
    if (format == nullptr)
        return;
    if (std::vsnprintf(out.data(), kMessageMaxLength + 1, format, args) < 0)
        out[0] = '\0';
}

std::string FormatPrefix(const LocalTime& now, const char* file, int line) {
    char field[64];
    std::snprintf(field, sizeof(field), "[%02d:%02d:%02d.%03d]", now.hour, now.minute, now.second,
                  now.milliseconds);
    std::string prefix(field);
    if (line == 0) {
        prefix += ':';
        return prefix;
    }
    prefix += "文件";
    prefix += file != nullptr ? file : "";
    std::snprintf(field, sizeof(field), "第%04d行:", line);
    prefix += field;
    return prefix;
}

void WriteEntry(const char* file, int line, const char* message) {
    LogState& log = TheLog();
    std::lock_guard guard(log.lock);
    if (!log.enabled)
        return;

    const LocalTime now = log.clock();
    const std::string entry = FormatPrefix(now, file, line) + message;

    char name[kFileNameSize];
    std::snprintf(name, sizeof(name), "Log(%s)%d-%d-%d.txt", log.executable.c_str(), now.year,
                  now.month, now.day);

    std::fwrite(entry.data(), 1, entry.size(), log.console);
    std::fflush(log.console);

    if (!log.file.IsOpen() || std::strcmp(name, log.szCurrentName) != 0) {
        log.file.Close();
        const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            // The entry is lost; the name stays, so the next entry tries again.
            std::fprintf(log.console, "::CreateFile Error: %d", error);
            std::fflush(log.console);
            return;
        }
        log.file.Reset(fd);
    }
    log.file.WriteAll(entry); // a failed write is ignored
    std::memcpy(log.szCurrentName, name, sizeof(name));
}

} // namespace

void LogMessage(const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    FormatMessage(message, format, args);
    va_end(args);
    WriteEntry(nullptr, 0, message);
}

void LogMessageAt(const char* file, int line, const char* format, ...) {
    char message[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    FormatMessage(message, format, args);
    va_end(args);
    WriteEntry(file, line, message);
}

LogClock SetLogClock(LogClock clock) {
    LogState& log = TheLog();
    std::lock_guard guard(log.lock);
    const LogClock previous = log.clock;
    log.clock = clock != nullptr ? clock : &GetLocalTime;
    return previous;
}

void CloseLogFile() {
    LogState& log = TheLog();
    std::lock_guard guard(log.lock);
    log.file.Close();
    log.szCurrentName[0] = '\0';
}

void SetLogConsole(LogConsole console) {
    LogState& log = TheLog();
    std::lock_guard guard(log.lock);
    log.console = console == LogConsole::StandardError ? stderr : stdout;
}

void SetLogEnabled(bool enabled) {
    LogState& log = TheLog();
    std::lock_guard guard(log.lock);
    log.enabled = enabled;
}
