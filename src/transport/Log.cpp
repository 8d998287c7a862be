#include "transport/Log.h"

#include "transport/LogEntry.h"
#include "util/FileDescriptor.h"
#include "util/ProcessPaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kFileNameSize = 260;
// A burst far beyond any search (a thousand controllers bring a few thousand
// entries) still fits; a disk that stops taking writes costs entries beyond
// this, counted, instead of memory.
constexpr size_t kQueueEntryLimit = 65536;
constexpr size_t kQueueByteLimit = size_t{32} * 1024 * 1024;
// Entries of one file collected before they are written.
constexpr size_t kFileBatchLimit = size_t{64} * 1024;
// How long the writer, woken by a first entry, lets more come before it
// writes them together: a burst (a search of a large plant logs tens of
// thousands of entries a second) then costs its callers one wake-up and the
// writer one write per batch, not one per entry.
constexpr auto kCollectTime = std::chrono::milliseconds(2);
// Tries for the queue lock before a caller sleeps on it, about a microsecond.
constexpr int kLockSpins = 100;
// Spare texts kept for reuse; a text keeps the memory of its longest entry.
constexpr size_t kSpareTextLimit = 4096;
// And at most this much memory: a batch's packed entry keeps tens of kB.
constexpr size_t kSpareTextBytes = size_t{4} * 1024 * 1024;
// How often standard output is tried again while it owes lines.
constexpr auto kConsoleRetry = std::chrono::milliseconds(50);
// Lines go to standard output together up to this size: a pipe that polls
// writable takes a write of up to PIPE_BUF bytes whole and at once.
constexpr size_t kConsoleChunk = PIPE_BUF;

// What the writer alone touches; a caller only once the writer has ended.
struct LogSink {
    std::mutex lock;
    CFileDescriptor file; // appending, so each write lands at the end even with other writers
    char szCurrentName[kFileNameSize] = {};
    std::string fileBatch;    // entries of the open file not yet written to it
    std::string consoleChunk; // lines for standard output, written together
    LogEntry scratch;         // where packed messages are formatted
    uint64_t consoleChunkLines = 0;
    std::string consoleRest;     // the end of a write standard output took only in part
    uint64_t consoleDropped = 0; // lines standard output could not take
    const std::string executable = HostExecutableName(); // does not change while the process lives
};

struct LogQueue {
    std::mutex lock;
    std::condition_variable wake;    // the writer waits here for entries
    std::condition_variable written; // FlushLog waits here for the writer
    std::vector<LogEntry> pending;
    // The writer's batch, here rather than on its stack so that a forked
    // child, which has no writer thread, still holds its memory.
    std::vector<LogEntry> writing;
    size_t pendingBytes = 0;
    uint64_t lastQueued = 0;  // sequence of the newest entry queued
    uint64_t lastWritten = 0; // sequence of the newest entry written
    uint64_t dropped = 0;     // entries the full queue turned away since the last note
    // Texts of written entries, kept with their memory for the next entries:
    // the callers' threads then allocate nothing per entry, and no memory
    // passes from thread to thread to be freed.
    std::vector<std::string> spareTexts;
    size_t spareBytes = 0;      // their capacities
    bool writerWaiting = false; // and not yet woken: the next entry wakes it
    bool flushWanted = false;   // FlushLog waits: no collecting
    bool stopping = false;
    bool synchronous = false; // the writer has ended: callers write themselves
    std::thread* writer = nullptr;
    // In a forked child, the parent's writer object: never used or freed,
    // but still referenced, so that the leak checker does not report it.
    std::thread* parentsWriter = nullptr;
    bool forkHandlersSet = false;
    LogClock clock = &GetLocalTime;
};

struct LogState {
    LogQueue queue;
    LogSink sink;
    // Set by the program, read by whoever writes: no lock needed.
    std::atomic<int> consoleFd{STDOUT_FILENO}; // standard output unless moved
    std::atomic<bool> enabled{true};
};

// Never destroyed: objects torn down at process end may still log, and the
// locks and the executable's name must outlive them. The process closes the
// file.
LogState& TheLog() {
    static LogState& state = *new LogState;
    return state;
}

std::string FormatPrefix(const LocalTime& now, const std::string& file, int line) {
    char field[64];
    std::snprintf(field, sizeof(field), "[%02d:%02d:%02d.%03d]", now.hour, now.minute, now.second,
                  now.milliseconds);
    std::string prefix(field);
    if (line == 0) {
        prefix += ':';
        return prefix;
    }
    prefix += "文件";
    prefix += file;
    std::snprintf(field, sizeof(field), "第%04d行:", line);
    prefix += field;
    return prefix;
}

// --- Standard output: never waited for --------------------------------------

// Whether standard output takes bytes now. Asked with poll() alone: the
// descriptor belongs to the host, so its flags are never changed.
bool ConsoleTakesMore(int fd) {
    pollfd console{fd, POLLOUT, 0};
    for (;;) {
        const int ready = poll(&console, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        // A reader that went away (POLLERR) or a closed descriptor takes
        // nothing, and writing to the first would raise SIGPIPE.
        return ready > 0 && (console.revents & POLLOUT) != 0 &&
               (console.revents & (POLLERR | POLLNVAL)) == 0;
    }
}

// Writes the front of text that standard output takes without waiting and
// removes it from text. Lines go in chunks of at most a pipe's atomic size,
// which a pipe that polls writable takes whole.
void OfferToConsole(std::string_view& text) {
    const int fd = TheLog().consoleFd.load(std::memory_order_relaxed);
    while (!text.empty() && ConsoleTakesMore(fd)) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// Writes what standard output still owes: the rest of a line it took in part,
// then one line counting the lines it missed. True when it owes nothing.
bool CatchUpConsole(LogSink& sink, const LocalTime& now) {
    if (!sink.consoleRest.empty()) {
        std::string_view rest = sink.consoleRest;
        OfferToConsole(rest);
        sink.consoleRest.erase(0, sink.consoleRest.size() - rest.size());
        if (!sink.consoleRest.empty())
            return false;
    }
    if (sink.consoleDropped == 0)
        return true;
    char message[128];
    std::snprintf(message, sizeof(message),
                  "Log: %llu lines were not copied to standard output, which could take no "
                  "more; the log file has them\n",
                  static_cast<unsigned long long>(sink.consoleDropped));
    const std::string note = FormatPrefix(now, {}, 0) + message;
    std::string_view rest = note;
    OfferToConsole(rest);
    if (rest.size() == note.size())
        return false;
    sink.consoleDropped = 0;
    sink.consoleRest.assign(rest);
    return rest.empty();
}

// Offers the collected lines to standard output in one write: taken (at
// least in part: the rest follows before anything else), or dropped and
// counted.
void FlushConsole(LogSink& sink, const LocalTime& now) {
    if (sink.consoleChunk.empty())
        return;
    if (CatchUpConsole(sink, now)) {
        std::string_view rest = sink.consoleChunk;
        OfferToConsole(rest);
        if (rest.size() < sink.consoleChunk.size()) {
            sink.consoleRest.assign(rest);
            sink.consoleChunkLines = 0;
        }
    }
    sink.consoleDropped += sink.consoleChunkLines;
    sink.consoleChunk.clear();
    sink.consoleChunkLines = 0;
}

// The console copy of one line, collected with the lines around it up to a
// pipe's atomic size: whole lines reach standard output, or none.
void ToConsole(LogSink& sink, std::string_view line, const LocalTime& now, bool isLine = true) {
    if (sink.consoleChunk.size() + line.size() > kConsoleChunk)
        FlushConsole(sink, now);
    sink.consoleChunk += line;
    sink.consoleChunkLines += isLine ? 1 : 0;
}

// --- The day's file -------------------------------------------------------------

void WriteFileBatch(LogSink& sink) {
    if (!sink.fileBatch.empty() && sink.file.IsOpen())
        sink.file.WriteAll(sink.fileBatch); // a failed write is ignored
    sink.fileBatch.clear();
}

void WriteLine(LogSink& sink, const LogEntry& entry, const char* message);

void WriteEntry(LogSink& sink, const LogEntry& entry) {
    char message[kLogMessageMaxLength + 1];
    if (entry.packedCount == 0) {
        FormatMessage(entry, message);
        WriteLine(sink, entry, message);
        return;
    }
    for (size_t offset = 0; offset < entry.text.size();) {
        FormatPackedMessage(entry, offset, message, sink.scratch);
        WriteLine(sink, entry, message);
    }
}

void WriteLine(LogSink& sink, const LogEntry& entry, const char* message) {
    const LocalTime& now = entry.time;
    const std::string line = FormatPrefix(now, entry.file, entry.line) + message;

    char name[kFileNameSize];
    std::snprintf(name, sizeof(name), "Log(%s)%d-%d-%d.txt", sink.executable.c_str(), now.year,
                  now.month, now.day);

    ToConsole(sink, line, now);

    if (!sink.file.IsOpen() || std::strcmp(name, sink.szCurrentName) != 0) {
        WriteFileBatch(sink);
        sink.file.Close();
        const int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            // The entry is lost; the name stays, so the next entry tries again.
            char error[48];
            std::snprintf(error, sizeof(error), "::CreateFile Error: %d", errno);
            ToConsole(sink, error, now, false);
            return;
        }
        sink.file.Reset(fd);
        std::memcpy(sink.szCurrentName, name, sizeof(name));
    }
    sink.fileBatch += line;
    if (sink.fileBatch.size() >= kFileBatchLimit)
        WriteFileBatch(sink);
}

// --- The writer thread ----------------------------------------------------------

// The entry that stands for the entries a full queue turned away.
LogEntry DroppedNote(const LocalTime& now, uint64_t dropped) {
    LogEntry note;
    note.time = now;
    char message[128];
    std::snprintf(message, sizeof(message),
                  "Log: %llu entries were dropped, more came than could be written\n",
                  static_cast<unsigned long long>(dropped));
    SetFormattedMessage(note, message);
    return note;
}

void RunWriter() {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    std::vector<LogEntry>& batch = queue.writing;
    bool consoleOwes = false;
    LocalTime now{};
    for (;;) {
        {
            std::unique_lock guard(queue.lock);
            const auto ready = [&] { return !queue.pending.empty() || queue.stopping; };
            queue.writerWaiting = true;
            if (consoleOwes)
                queue.wake.wait_for(guard, kConsoleRetry, ready);
            else
                queue.wake.wait(guard, ready);
            queue.writerWaiting = false;
            if (queue.pending.empty() && queue.stopping) {
                queue.synchronous = true;
                break;
            }
            if (!queue.pending.empty())
                queue.wake.wait_for(guard, kCollectTime,
                                    [&] { return queue.stopping || queue.flushWanted; });
            queue.flushWanted = false;
            batch.swap(queue.pending);
            queue.pendingBytes = 0;
            now = queue.clock();
            if (queue.dropped > 0) {
                batch.push_back(DroppedNote(now, queue.dropped));
                batch.back().sequence = ++queue.lastQueued;
                queue.dropped = 0;
            }
        }
        {
            std::lock_guard sinkGuard(log.sink.lock);
            for (const LogEntry& entry : batch)
                WriteEntry(log.sink, entry);
            FlushConsole(log.sink, now);
            WriteFileBatch(log.sink);
            consoleOwes = !CatchUpConsole(log.sink, now);
        }
        if (batch.empty())
            continue;
        {
            std::lock_guard guard(queue.lock);
            queue.lastWritten = std::max(queue.lastWritten, batch.back().sequence);
            for (LogEntry& entry : batch) {
                if (queue.spareTexts.size() >= kSpareTextLimit)
                    break;
                if (queue.spareBytes + entry.text.capacity() > kSpareTextBytes)
                    continue;
                queue.spareBytes += entry.text.capacity();
                queue.spareTexts.push_back(std::move(entry.text));
            }
            batch.clear();
        }
        queue.written.notify_all();
    }
    queue.written.notify_all();
}

// A forked child has no writer: it starts its own, and leaves what the
// parent had queued to the parent.
void PrepareFork() {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    queue.lock.lock();
    log.sink.lock.lock();
    // What the parent logged before the fork is in the file before anything
    // the child logs, although the writer may still be collecting it.
    if (queue.pending.empty())
        return;
    for (const LogEntry& entry : queue.pending)
        WriteEntry(log.sink, entry);
    WriteFileBatch(log.sink);
    queue.lastWritten = queue.pending.back().sequence;
    queue.pending.clear();
    queue.pendingBytes = 0;
}

void AfterForkInParent() {
    LogState& log = TheLog();
    log.sink.lock.unlock();
    log.queue.lock.unlock();
    log.queue.written.notify_all();
}

void AfterForkInChild() {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    // That thread is the parent's: its object is kept as it is.
    if (queue.writer != nullptr)
        queue.parentsWriter = queue.writer;
    queue.writer = nullptr;
    queue.pending.clear();
    queue.writing.clear(); // the parent writes what its writer holds
    queue.pendingBytes = 0;
    queue.lastWritten = queue.lastQueued;
    queue.writerWaiting = false;
    queue.flushWanted = false;
    // Their waiters stayed in the parent.
    new (&queue.wake) std::condition_variable;
    new (&queue.written) std::condition_variable;
    log.sink.fileBatch.clear();
    log.sink.consoleChunk.clear();
    log.sink.consoleChunkLines = 0;
    log.sink.consoleRest.clear();
    log.sink.lock.unlock();
    queue.lock.unlock();
}

// Called with the queue lock held. False when no thread can be had.
bool StartWriter(LogQueue& queue) {
    if (queue.writer != nullptr)
        return true;
    if (!queue.forkHandlersSet) {
        pthread_atfork(&PrepareFork, &AfterForkInParent, &AfterForkInChild);
        queue.forkHandlersSet = true;
    }
    try {
        queue.writer = new std::thread(&RunWriter);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WriteNow(LogState& log, std::unique_lock<std::mutex>& queueGuard, const LogEntry& entry) {
    std::lock_guard sinkGuard(log.sink.lock);
    queueGuard.unlock(); // order kept: the next caller waits for the sink lock
    WriteEntry(log.sink, entry);
    FlushConsole(log.sink, entry.time);
    WriteFileBatch(log.sink);
}

// A text with the memory of a written entry, for this thread's next entry.
thread_local std::string t_spareText;

// Takes the queue lock, trying for a moment before sleeping on it: callers
// hold it for a fraction of a microsecond, and two threads logging a burst
// at once (the receive thread and the window) would otherwise put each
// other to sleep and wake each other again for nearly every entry.
std::unique_lock<std::mutex> LockQueue(LogQueue& queue) {
    for (int attempt = 0; attempt < kLockSpins; ++attempt) {
        if (queue.lock.try_lock())
            return std::unique_lock(queue.lock, std::adopt_lock);
        __builtin_ia32_pause();
    }
    return std::unique_lock(queue.lock);
}

// Queues one entry; the queue lock is held and the writer runs.
void Enqueue(LogQueue& queue, LogEntry& entry, const LocalTime& now) {
    entry.time = now;
    const size_t footprint = entry.Footprint();
    if (queue.pending.size() >= kQueueEntryLimit ||
        queue.pendingBytes + footprint > kQueueByteLimit) {
        queue.dropped += std::max<uint32_t>(entry.packedCount, 1);
        return;
    }
    if (queue.dropped > 0) {
        // Where the gap is, one entry says how large it is.
        queue.pending.push_back(DroppedNote(entry.time, queue.dropped));
        queue.pending.back().sequence = ++queue.lastQueued;
        queue.dropped = 0;
    }
    entry.sequence = ++queue.lastQueued;
    queue.pendingBytes += footprint;
    queue.pending.push_back(std::move(entry));
    if (queue.writerWaiting) {
        queue.writerWaiting = false; // one wake-up is enough
        queue.wake.notify_one();
    }
}

// A text with the memory of a written entry, if one is spare; the queue lock
// is held.
void TakeSpareText(LogQueue& queue, std::string& text) {
    if (!queue.spareTexts.empty() && text.capacity() <= std::string().capacity()) {
        text = std::move(queue.spareTexts.back());
        queue.spareTexts.pop_back();
        queue.spareBytes -= text.capacity();
    }
}

void Submit(LogEntry& entry) {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    std::unique_lock guard = LockQueue(queue);
    TakeSpareText(queue, t_spareText);
    if (queue.synchronous || !StartWriter(queue)) {
        entry.time = queue.clock();
        WriteNow(log, guard, entry);
        return;
    }
    Enqueue(queue, entry, queue.clock());
}

void SubmitAll(std::span<LogEntry> entries) {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    {
        std::unique_lock guard = LockQueue(queue);
        if (!queue.synchronous && StartWriter(queue)) {
            // One moment for the batch: its entries are handed over together.
            const LocalTime now = queue.clock();
            for (LogEntry& entry : entries) {
                Enqueue(queue, entry, now);
                TakeSpareText(queue, entry.text);
            }
            return;
        }
    }
    for (LogEntry& entry : entries)
        Submit(entry);
}

void StopWriter() {
    LogState& log = TheLog();
    LogQueue& queue = log.queue;
    std::thread* writer = nullptr;
    {
        std::lock_guard guard(queue.lock);
        if (queue.writer == nullptr) {
            queue.synchronous = true;
            return;
        }
        queue.stopping = true;
        writer = queue.writer;
    }
    queue.wake.notify_one();
    if (writer->get_id() == std::this_thread::get_id())
        return;
    writer->join();
    std::lock_guard guard(queue.lock);
    delete queue.writer;
    queue.writer = nullptr;
}

// At the process's end, and at the module's unload, everything queued is
// written before the writer's code and data go; what is logged after that is
// written at once by its caller.
struct CLogShutdown {
    CLogShutdown() = default;
    CLogShutdown(const CLogShutdown&) = delete;
    CLogShutdown& operator=(const CLogShutdown&) = delete;
    ~CLogShutdown() { StopWriter(); }
};
const CLogShutdown g_logShutdown;

void Log(const char* file, int line, const char* format, va_list args) {
    if (!IsLogEnabled())
        return;
    LogEntry entry;
    entry.text.swap(t_spareText);
    entry.line = line;
    if (line != 0 && file != nullptr)
        entry.file = file;
    CaptureMessage(entry, format, args);
    Submit(entry);
}

} // namespace

void LogMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log(nullptr, 0, format, args);
    va_end(args);
}

void CLogBatch::Add(const char* format, ...) {
    // Switched off, a burst costs no formatting and reaches no writer.
    if (!IsLogEnabled())
        return;
    if (m_nCount == m_entries.size())
        m_entries.emplace_back();
    LogEntry& entry = m_entries[m_nCount++];
    entry.line = 0;
    entry.file.clear();
    entry.packedCount = 0;
    va_list args;
    va_start(args, format);
    CaptureMessage(entry, format, args);
    va_end(args);
}

void CLogBatch::AddFieldList(const char* format, std::span<const LogField> fields) {
    if (!IsLogEnabled())
        return;
    // Packed into the entry before when that one is packed too: a burst of
    // replies costs a copy of its bytes, not an entry a line.
    if (m_nCount == 0 || m_entries[m_nCount - 1].packedCount == 0 ||
        m_entries[m_nCount - 1].text.size() >= kPackedEntryBytes) {
        if (m_nCount == m_entries.size())
            m_entries.emplace_back();
        LogEntry& entry = m_entries[m_nCount++];
        entry.line = 0;
        entry.file.clear();
        entry.packedCount = 0;
    }
    AppendPackedMessage(m_entries[m_nCount - 1], format, fields);
}

void CLogBatch::Submit() {
    if (m_nCount == 0)
        return;
    SubmitAll(std::span(m_entries).first(m_nCount));
    m_nCount = 0;
}

void LogMessageAt(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log(file, line, format, args);
    va_end(args);
}

LogClock SetLogClock(LogClock clock) {
    LogQueue& queue = TheLog().queue;
    std::lock_guard guard(queue.lock);
    const LogClock previous = queue.clock;
    queue.clock = clock != nullptr ? clock : &GetLocalTime;
    return previous;
}

void FlushLog() {
    LogQueue& queue = TheLog().queue;
    std::unique_lock guard(queue.lock);
    if (queue.writer == nullptr || queue.synchronous ||
        queue.writer->get_id() == std::this_thread::get_id())
        return;
    const uint64_t target = queue.lastQueued;
    if (queue.lastWritten < target) {
        queue.flushWanted = true;
        queue.wake.notify_one();
    }
    queue.written.wait(guard, [&] { return queue.lastWritten >= target || queue.synchronous; });
}

void CloseLogFile() {
    FlushLog();
    LogSink& sink = TheLog().sink;
    std::lock_guard guard(sink.lock);
    WriteFileBatch(sink);
    sink.file.Close();
    sink.szCurrentName[0] = '\0';
}

void SetLogConsole(LogConsole console) {
    TheLog().consoleFd.store(console == LogConsole::StandardError ? STDERR_FILENO : STDOUT_FILENO,
                             std::memory_order_relaxed);
}

void SetLogEnabled(bool enabled) {
    TheLog().enabled.store(enabled, std::memory_order_relaxed);
}

bool IsLogEnabled() {
    return TheLog().enabled.load(std::memory_order_relaxed);
}
