#include "transport/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The time the log reads; tests move it between entries.
LocalTime g_now{};
LocalTime TestClock() {
    return g_now;
}

LocalTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
    return LocalTime{
        static_cast<uint16_t>(year),   static_cast<uint16_t>(month), 0,
        static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),  static_cast<uint16_t>(minute),
        static_cast<uint16_t>(second), static_cast<uint16_t>(ms)};
}

// Standard output since the capture began, once everything logged so far is
// written.
std::string CapturedOutput() {
    FlushLog();
    return testing::internal::GetCapturedStdout();
}

// Every test runs in a fresh current folder of its own with the test clock.
class LogTest : public testing::Test {
protected:
    void SetUp() override {
        char old[PATH_MAX];
        ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
        m_oldFolder = old;
        std::string pattern = (fs::temp_directory_path() / "corvian-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        FlushLog(); // what came before goes where it belongs
        ASSERT_EQ(chdir(m_folder.c_str()), 0);
        CloseLogFile();
        g_now = At(2026, 1, 9, 8, 5, 3, 7);
        m_oldClock = SetLogClock(&TestClock);
    }
    void TearDown() override {
        SetLogClock(m_oldClock);
        CloseLogFile();
        EXPECT_EQ(chdir(m_oldFolder.c_str()), 0);
        fs::remove_all(m_folder);
    }

    // What the file holds once everything logged so far is written.
    static std::string ReadText(const fs::path& path) {
        FlushLog();
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    Names FileNames() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return {names.begin(), names.end()};
    }
    // Whether this process still holds a descriptor on the file.
    bool IsOpenHere(const std::string& name) const {
        FlushLog();
        const fs::path wanted = m_folder / name;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == wanted)
                return true;
        }
        return false;
    }

    fs::path m_folder;
    std::string m_oldFolder;
    LogClock m_oldClock = nullptr;
};

constexpr const char* kDayFile = "Log(transport_log_tests)2026-1-9.txt";

TEST_F(LogTest, FirstEntryCreatesTheDayFileAndGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    LogMessage("socket %d bound\n", 7);
    const std::string out = CapturedOutput();

    const std::string entry = "[08:05:03.007]:socket 7 bound\n";
    EXPECT_EQ(FileNames(), Names{kDayFile});
    EXPECT_EQ(ReadText(m_folder / kDayFile), entry);
    EXPECT_EQ(out, entry);
    EXPECT_TRUE(IsOpenHere(kDayFile)); // kept open for the next entry
}

TEST_F(LogTest, EntriesOfOneDayAppendToTheExistingFile) {
    std::ofstream(m_folder / kDayFile) << "from before\n";
    testing::internal::CaptureStdout();
    LogMessage("one\n");
    g_now = At(2026, 1, 9, 17, 0, 0, 500);
    LogMessage("two\n");
    CloseLogFile();
    LogMessage("three\n"); // reopened: still appended
    CapturedOutput();

    EXPECT_EQ(FileNames(), Names{kDayFile});
    EXPECT_EQ(ReadText(m_folder / kDayFile), "from before\n"
                                             "[08:05:03.007]:one\n"
                                             "[17:00:00.500]:two\n"
                                             "[17:00:00.500]:three\n");
}

TEST_F(LogTest, FirstEntryAfterMidnightStartsANewFile) {
    testing::internal::CaptureStdout();
    g_now = At(2025, 12, 31, 23, 59, 59, 999);
    LogMessage("last of the year\n");
    g_now = At(2026, 1, 1, 0, 0, 0, 0);
    LogMessage("first of the year\n");
    CapturedOutput();

    const std::string oldFile = "Log(transport_log_tests)2025-12-31.txt";
    const std::string newFile = "Log(transport_log_tests)2026-1-1.txt";
    EXPECT_EQ(FileNames(), (Names{oldFile, newFile}));
    EXPECT_EQ(ReadText(m_folder / oldFile), "[23:59:59.999]:last of the year\n");
    EXPECT_EQ(ReadText(m_folder / newFile), "[00:00:00.000]:first of the year\n");
    EXPECT_FALSE(IsOpenHere(oldFile));
    EXPECT_TRUE(IsOpenHere(newFile));
}

struct EntryCase {
    const char* name;
    std::function<void()> log;
    std::string expected;
};

TEST_F(LogTest, EntriesAreThePrefixAndTheMessageAsFormed) {
    g_now = At(2026, 1, 9, 1, 2, 3, 45);
    const std::string prefix = "[01:02:03.045]:";
    const EntryCase cases[] = {
        {"data holding conversions is written literally",
         [] { LogMessage("device %s\n", "PLC%s%d%%"); }, prefix + "device PLC%s%d%%\n"},
        {"no line end: the next prefix follows on the same line",
         [] {
             LogMessage("part");
             LogMessage("next\n");
         },
         prefix + "part" + prefix + "next\n"},
        {"widths and zero padding",
         [] { LogMessage("%05d|%-4s|%c|%02X|%u\n", 42, "ab", 'z', 10, 7u); },
         prefix + "00042|ab  |z|0A|7\n"},
        {"located form", [] { LogMessageAt("CorvianDialog.cpp", 42, "logout %d\n", 1); },
         "[01:02:03.045]文件CorvianDialog.cpp第0042行:logout 1\n"},
        {"located form keeps the file text as given",
         [] { LogMessageAt("/src/ui/CorvianDialog.cpp", 12345, "x"); },
         "[01:02:03.045]文件/src/ui/CorvianDialog.cpp第12345行:x"},
        {"line 0 gives the plain form", [] { LogMessageAt("CorvianDialog.cpp", 0, "reset\n"); },
         prefix + "reset\n"},
        {"1023 characters kept whole", [] { LogMessage("%s", std::string(1023, 'a').c_str()); },
         prefix + std::string(1023, 'a')},
        {"longer messages cut to 1023", [] { LogMessage("%s", std::string(3000, 'b').c_str()); },
         prefix + std::string(1023, 'b')},
        {"cut after formatting", [] { LogMessage("%s%d", std::string(1020, 'c').c_str(), 123456); },
         prefix + std::string(1020, 'c') + "123"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CloseLogFile();
        fs::remove(m_folder / kDayFile);
        testing::internal::CaptureStdout();
        c.log();
        const std::string out = CapturedOutput();
        EXPECT_EQ(ReadText(m_folder / kDayFile), c.expected);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(LogTest, EntriesOfTwoThreadsNeverInterleave) {
    constexpr int kThreads = 2;
    constexpr int kEntries = 3000;
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i) {
                if (i % 2 == 0)
                    LogMessage("thread %d entry %d\n", t, i);
                else
                    LogMessageAt("LogTest.cpp", t + 1, "thread %d entry %d\n", t, i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const std::string out = CapturedOutput();
    const std::string text = ReadText(m_folder / kDayFile);
    EXPECT_EQ(out, text); // the console copy in the same order

    const std::regex entry(
        R"(\[08:05:03\.007\](?::|文件LogTest\.cpp第000(\d)行:)thread (\d) entry (\d+))");
    std::vector<int> next(kThreads, 0);
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
        const int thread = std::stoi(match[2]);
        const int index = std::stoi(match[3]);
        if (match[1].matched) {
            EXPECT_EQ(std::stoi(match[1]), thread + 1);
        }
        ASSERT_LT(thread, kThreads);
        EXPECT_EQ(index, next[thread]) << line; // each thread's entries whole and in order
        next[thread] = index + 1;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEntries);
}

TEST_F(LogTest, AnUnwritableFolderCostsTheEntryOnly) {
    // A current folder that is gone cannot take a new file, whoever we are.
    ASSERT_EQ(mkdir((m_folder / "gone").c_str(), 0755), 0);
    ASSERT_EQ(chdir((m_folder / "gone").c_str()), 0);
    ASSERT_EQ(rmdir((m_folder / "gone").c_str()), 0);

    testing::internal::CaptureStdout();
    LogMessage("first\n");
    LogMessage("second");
    const std::string out = CapturedOutput();
    EXPECT_EQ(out, "[08:05:03.007]:first\n::CreateFile Error: 2"
                   "[08:05:03.007]:second::CreateFile Error: 2");
}

TEST_F(LogTest, TheEntryAfterAFailedOpenTriesAgain) {
    testing::internal::CaptureStdout();
    LogMessage("yesterday\n");
    // Something that is no file stands where today's file should go.
    g_now = At(2026, 1, 10, 0, 0, 1, 0);
    const std::string today = "Log(transport_log_tests)2026-1-10.txt";
    fs::create_directory(m_folder / today);
    LogMessage("lost\n");
    FlushLog(); // written, and lost, before the way is clear again
    fs::remove(m_folder / today);
    LogMessage("kept\n");
    const std::string out = CapturedOutput();

    EXPECT_EQ(out, "[08:05:03.007]:yesterday\n"
                   "[00:00:01.000]:lost\n::CreateFile Error: 21"
                   "[00:00:01.000]:kept\n");
    EXPECT_EQ(ReadText(m_folder / kDayFile), "[08:05:03.007]:yesterday\n");
    EXPECT_EQ(ReadText(m_folder / today), "[00:00:01.000]:kept\n");
    EXPECT_FALSE(IsOpenHere(kDayFile));
}

// Objects torn down as the process ends may log, also when the log's first
// entry came after they were made.
TEST_F(LogTest, EntriesAtProcessEndStillReachTheDayFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process that has not logged yet
    EXPECT_EXIT(
        {
            struct CLogsAtExit {
                ~CLogsAtExit() {
                    LogMessage("at exit\n");
                    const bool whole = ReadText(kDayFile) == "[08:05:03.007]:first\n"
                                                             "[08:05:03.007]:at exit\n";
                    CloseLogFile();
                    std::error_code ignored;
                    const fs::path folder = fs::current_path(ignored); // this child's own
                    if (folder.filename().string().starts_with("corvian-log-"))
                        fs::remove_all(folder, ignored);
                    std::_Exit(whole ? 0 : 3);
                }
            };
            static CLogsAtExit logsAtExit;
            LogMessage("first\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Whatever the file and the console do, no caller waits for them. The bound
// is wide, so that a loaded machine keeps it: it catches a writer that waits
// to be asked (a flush at the end, or a timer of seconds). The real latency
// is in ./dev bench.
TEST_F(LogTest, EntriesReachTheFileSoonUnasked) {
    using namespace std::chrono;
    testing::internal::CaptureStdout();
    const auto start = steady_clock::now();
    LogMessage("soon\n");
    std::string text;
    while (steady_clock::now() - start < seconds(3)) {
        std::ifstream file(m_folder / kDayFile, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        text = bytes.str();
        if (!text.empty())
            break;
        std::this_thread::sleep_for(milliseconds(2));
    }
    const auto took = steady_clock::now() - start;
    CapturedOutput();
    EXPECT_EQ(text, "[08:05:03.007]:soon\n");
    EXPECT_LT(took, seconds(1));
}

// Standard output is a pipe nobody reads: the lines it cannot take are
// dropped and counted, the file gets them all, and once the pipe is read
// again one line says how many it missed.
TEST_F(LogTest, AStandardOutputThatTakesNoMoreNeverHoldsUpTheLog) {
    using namespace std::chrono;
    constexpr int kEntries = 5000;
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const int savedOutput = dup(STDOUT_FILENO);
    ASSERT_GE(savedOutput, 0);
    ASSERT_EQ(dup2(pipeEnds[1], STDOUT_FILENO), STDOUT_FILENO);
    // Nothing below may print until standard output is back: a failure
    // message would wait on the full pipe.
    const std::string padding(100, 'p');
    const auto start = steady_clock::now();
    for (int i = 0; i < kEntries; ++i)
        LogMessage("line %d %s\n", i, padding.c_str());
    FlushLog();
    const auto took = steady_clock::now() - start;
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK); // our own end
    const auto drain = [&] {
        std::string bytes;
        char chunk[65536];
        for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof(chunk))) > 0;)
            bytes.append(chunk, static_cast<size_t>(got));
        return bytes;
    };
    const std::string shown = drain();
    LogMessage("after\n");
    FlushLog();
    const std::string afterwards = drain();
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    EXPECT_LT(took, seconds(2));
    const std::string text = ReadText(m_folder / kDayFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kEntries + 1) << "the file has them all";
    const auto shownLines = std::count(shown.begin(), shown.end(), '\n');
    EXPECT_GT(shownLines, 0);
    EXPECT_LT(shownLines, kEntries);
    EXPECT_TRUE(text.starts_with(shown)) << "whole lines, in order";
    EXPECT_EQ(afterwards,
              "[08:05:03.007]:Log: " + std::to_string(kEntries - shownLines) +
                  " lines were not copied to standard output, which could take no more; the "
                  "log file has them\n"
                  "[08:05:03.007]:after\n");
}

// A file that takes nothing (here a FIFO nobody opened for reading) holds the
// writer; entries beyond the queue's bound are dropped, and one entry at the
// gap counts them.
TEST_F(LogTest, AFileThatStopsTakingWritesCostsCountedEntriesNotTheCaller) {
    using namespace std::chrono;
    // More than twice the bound: the writer holds at most one full batch
    // while the queue fills again.
    constexpr int kEntries = 150000;
    ASSERT_EQ(mkfifo((m_folder / kDayFile).c_str(), 0644), 0);
    testing::internal::CaptureStdout();
    const auto start = steady_clock::now();
    for (int i = 0; i < kEntries; ++i)
        LogMessage("entry %d\n", i);
    const auto took = steady_clock::now() - start;

    std::string text;
    std::thread reader([&] {
        const int fd = open((m_folder / kDayFile).c_str(), O_RDONLY | O_CLOEXEC);
        char chunk[65536];
        for (ssize_t got; fd >= 0 && (got = read(fd, chunk, sizeof(chunk))) > 0;)
            text.append(chunk, static_cast<size_t>(got));
        close(fd);
    });
    FlushLog();
    LogMessage("after\n");
    CloseLogFile(); // the reader sees the end
    reader.join();
    CapturedOutput();

    EXPECT_LT(took, seconds(2));
    std::istringstream lines(text);
    std::string line;
    int next = 0;
    while (std::getline(lines, line) && line == "[08:05:03.007]:entry " + std::to_string(next))
        ++next;
    EXPECT_GT(next, 1000);
    EXPECT_LT(next, kEntries);
    EXPECT_EQ(line, "[08:05:03.007]:Log: " + std::to_string(kEntries - next) +
                        " entries were dropped, more came than could be written");
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "[08:05:03.007]:after");
    EXPECT_FALSE(std::getline(lines, line));
}

// No flush, no close: an exit writes what is queued.
TEST_F(LogTest, EntriesLoggedJustBeforeExitAreInTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kEntries = 2000;
    // The child runs this test from its start, in a folder of its own: it
    // keeps the parent's folder, which it inherits.
    setenv("CORVIAN_LOG_TEST_FOLDER", m_folder.c_str(), 0);
    EXPECT_EXIT(
        {
            if (chdir(std::getenv("CORVIAN_LOG_TEST_FOLDER")) != 0)
                std::_Exit(3);
            for (int i = 0; i < kEntries; ++i)
                LogMessage("entry %d\n", i);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("CORVIAN_LOG_TEST_FOLDER");
    const std::string text = ReadText(m_folder / kDayFile);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kEntries);
    EXPECT_TRUE(text.ends_with("]:entry " + std::to_string(kEntries - 1) + "\n"));
}

// A child forked while the writer runs has none of its own until it logs,
// and neither hangs at its end nor writes the parent's entries again.
// A batch's entries reach the file in the order they were noted, where the
// batch was handed over, formatted as single entries are; the batch is used
// again after each hand-over, and one destroyed hands over what it holds.
TEST_F(LogTest, ABatchKeepsItsEntriesInOrderWhereItIsHandedOver) {
    testing::internal::CaptureStdout();
    LogMessage("first\n");
    {
        CLogBatch batch;
        batch.Add("second %d %s\n", 2, "with %s as data");
        batch.Add("third %05.1f|%-4s|\n", 2.5, "ab");
        batch.Submit();
        LogMessage("fourth\n");
        batch.Add("fifth %c\n", 'x');
        batch.Submit();
        batch.Submit(); // nothing noted: nothing written
        batch.Add("sixth\n");
    }
    LogMessage("seventh\n");
    const std::string out = CapturedOutput();
    const std::string expected = "[08:05:03.007]:first\n"
                                 "[08:05:03.007]:second 2 with %s as data\n"
                                 "[08:05:03.007]:third 002.5|ab  |\n"
                                 "[08:05:03.007]:fourth\n"
                                 "[08:05:03.007]:fifth x\n"
                                 "[08:05:03.007]:sixth\n"
                                 "[08:05:03.007]:seventh\n";
    EXPECT_EQ(ReadText(m_folder / kDayFile), expected);
    EXPECT_EQ(out, expected);
}

TEST_F(LogTest, AForkedChildLogsThroughAWriterOfItsOwn) {
    GTEST_FLAG_SET(death_test_style, "fast"); // fork, no exec
    testing::internal::CaptureStdout();
    LogMessage("parent\n");
    EXPECT_EXIT(
        {
            LogMessage("child\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    LogMessage("parent again\n");
    CapturedOutput();
    EXPECT_EQ(ReadText(m_folder / kDayFile), "[08:05:03.007]:parent\n"
                                             "[08:05:03.007]:child\n"
                                             "[08:05:03.007]:parent again\n");
}

TEST(LogClock, NullRestoresTheSystemClock) {
    const LogClock old = SetLogClock(&TestClock);
    EXPECT_EQ(SetLogClock(nullptr), &TestClock);
    EXPECT_EQ(SetLogClock(old), &GetLocalTime);
}

} // namespace
