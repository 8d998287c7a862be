// The search window where the host and the network are at their worst, inside
// the private test network: a flood of junk at the module's port during the
// whole search, and a standard output that nobody reads.

#include "SimProcess.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "protocol/DeviceManager.h"
#include "protocol/OemCode.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "ui/CorvianDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNetworkDevices = 64;

// Handles the window's events until the condition holds or time runs out;
// notes the longest time the window's thread spent away from its events.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               Clock::duration* longestStall = nullptr) {
    const auto deadline = Clock::now() + timeout;
    auto last = Clock::now();
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto now = Clock::now();
        if (longestStall != nullptr && now - last > *longestStall)
            *longestStall = now - last;
        last = now;
        QTest::qWait(2);
    }
    return true;
}

// corvian-flood as a child: junk at a steady rate to one port; its report
// line comes back when it ends.
class CFloodProcess {
public:
    ~CFloodProcess() { Finish(); }

    bool Start(const std::vector<std::string>& options) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> words = {CORVIAN_FLOOD_PROGRAM};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_output = out[0];
        return m_pid > 0;
    }

    // Waits for its end (it was given a duration) and returns its report.
    std::string Finish() {
        if (m_pid <= 0)
            return m_report;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        char bytes[512];
        for (ssize_t got; (got = read(m_output, bytes, sizeof(bytes))) > 0;)
            m_report.append(bytes, static_cast<size_t>(got));
        close(m_output);
        return m_report;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_report;
};

// What the module's socket saw, from the namespace's own UDP counters.
struct UdpCounters {
    long long received = 0;
    long long bufferErrors = 0;
};

UdpCounters ReadUdpCounters() {
    std::ifstream snmp("/proc/net/snmp");
    std::string header;
    std::string values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
        if (!header.starts_with("Udp:"))
            continue;
        std::istringstream names(header);
        std::istringstream numbers(values);
        std::string name;
        std::string number;
        UdpCounters counters;
        while (names >> name && numbers >> number) {
            if (name == "InDatagrams")
                counters.received = std::stoll(number);
            else if (name == "RcvbufErrors")
                counters.bufferErrors = std::stoll(number);
        }
        return counters;
    }
    return {};
}

class HardeningE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
    }
    void TearDown() override { m_window.reset(); }

    void StartPlant(int devices) {
        std::string error;
        ASSERT_EQ(
            m_sim.Start({"--devices", std::to_string(devices), "--family", "mixed", "--quiet"},
                        error),
            0)
            << error;
        ASSERT_TRUE(m_sim.RefreshState());
        const nlohmann::json state = m_sim.State();
        for (const auto& device : state["devices"])
            m_cpuIds.insert(device["cpuId"].get<std::string>());
        ASSERT_EQ(m_cpuIds.size(), static_cast<size_t>(devices));
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
    }

    std::set<std::string> Listed() {
        std::set<std::string> listed;
        for (int row = 0; row < m_window->m_listDevices->GetItemCount(); ++row)
            listed.insert(m_window->m_listDevices->GetItemText(row, 4));
        return listed;
    }

    // Bytes in the day's log files so far.
    uintmax_t LogSize() {
        FlushLog();
        uintmax_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().filename().string().starts_with("Log("))
                size += entry.file_size();
        return size;
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSimProcess m_sim;
    std::set<std::string> m_cpuIds;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

// Random bytes, bad checksums, frames that check but whose fields run past
// them, foreign OEM codes and unknown command codes, 250,000 a second from
// before the Search button until after the search: every controller is
// listed, and the log grows by less than 100 KB a second.
TEST_F(HardeningE2ETest, EveryControllerIsListedDuringAFloodOfJunk) {
    constexpr int kDevices = 15;
    constexpr double kFloodSeconds = 7;
    // CORVIAN_FLOOD_RATE measures at another rate; the target is 250,000.
    const char* rateSetting = std::getenv("CORVIAN_FLOOD_RATE");
    const double kRate = rateSetting != nullptr ? std::atof(rateSetting) : 250000;
    constexpr double kLeastFloodRate = 20000;
    StartPlant(kDevices);
    const std::string target = std::string(std::getenv("TESTNET_CLIENT")) + ":" +
                               std::to_string(m_window->m_socket.LocalPort());
    CFloodProcess flood;
    const UdpCounters before = ReadUdpCounters();
    ASSERT_TRUE(
        flood.Start({"--to", target, "--rate", std::to_string(static_cast<int>(kRate)), "--seconds",
                     std::to_string(kFloodSeconds), "--from", std::getenv("TESTNET_DEVICE_LAST"),
                     "--oem", std::to_string(CurrentOemCode())}));
    const auto floodStart = Clock::now();
    PumpUntil([] { return false; }, 1000ms); // the flood is in full swing
    const uintmax_t logBefore = LogSize();
    const auto measureStart = Clock::now();

    m_window->DispatchCommand(IDC_SEARCH);
    Clock::duration stall{};
    ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 10s, &stall));
    PumpUntil([] { return false; }, 500ms);
    const uintmax_t logAfter = LogSize();
    const double measured = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const std::string report = flood.Finish();
    const double floodSeconds = std::chrono::duration<double>(Clock::now() - floodStart).count();
    const UdpCounters after = ReadUdpCounters();

    unsigned long long sent = 0;
    double took = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "sent %llu datagrams in %lf s", &sent, &took), 2)
        << report;
    const double rate = sent / took;
    const double logRate = static_cast<double>(logAfter - logBefore) / measured;
    std::printf("flood: %s", report.c_str());
    std::printf("flood: %.0f datagrams a second for %.1f s; the namespace's UDP layer took %lld "
                "datagrams, %lld dropped for a full socket buffer\n",
                rate, floodSeconds, after.received - before.received,
                after.bufferErrors - before.bufferErrors);
    std::printf("flood: %zu of %d controllers listed; log grew %ju bytes in %.2f s (%.1f KB/s); "
                "longest stall of the window %lld ms\n",
                Listed().size(), kDevices, logAfter - logBefore, measured, logRate / 1000,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(stall).count()));
    RecordProperty("flood_rate", static_cast<int>(rate));
    RecordProperty("log_bytes_per_second", static_cast<int>(logRate));

    // How fast the flood runs depends on the machine (under the sanitizers on
    // two cores it stays below its target); what is checked below must hold
    // for any real flood, one far above the hundred lines a second the log
    // keeps. The rate reached is a figure, reported above and in ./dev bench.
    EXPECT_GE(rate, std::min(kRate, kLeastFloodRate)) << "too weak a flood to test anything";
    EXPECT_EQ(Listed(), m_cpuIds);
    EXPECT_LT(logRate, 100'000);
    EXPECT_GE(m_log.Count("rejected datagrams not logged in the last second"), 3u);
}

// Standard output is a pipe that nobody reads: the search of 64 controllers
// ends in its usual four seconds, the window keeps answering, and the log
// file holds every line.
TEST_F(HardeningE2ETest, ASearchEndsInItsTimeWhileNobodyReadsStandardOutput) {
    constexpr int kDevices = kNetworkDevices;
    StartPlant(kDevices);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const int savedOutput = dup(STDOUT_FILENO);
    ASSERT_GE(savedOutput, 0);
    std::fflush(stdout);
    ASSERT_EQ(dup2(pipeEnds[1], STDOUT_FILENO), STDOUT_FILENO);
    // Nothing may print until standard output is back: it would wait on the pipe.
    const auto start = Clock::now();
    m_window->DispatchCommand(IDC_SEARCH);
    Clock::duration stall{};
    const bool ended = PumpUntil([&] { return m_window->m_bSearching == 0; }, 15s, &stall);
    const auto took = Clock::now() - start;
    PumpUntil([&] { return Listed().size() == m_cpuIds.size(); }, 2s);
    FlushLog();
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(pipeEnds[1]);
    close(pipeEnds[0]);

    ASSERT_TRUE(ended);
    std::printf(
        "blocked standard output: search of %d controllers took %lld ms, longest stall "
        "%lld ms\n",
        kDevices,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(stall).count()));
    EXPECT_LT(took, 5500ms);
    EXPECT_LT(stall, 500ms);
    EXPECT_EQ(Listed(), m_cpuIds);
    // Three searches, each answered by every controller: each reply has its
    // line and its decoding in the file.
    ASSERT_EQ(m_sim.Stop(), 0);
    size_t replies = 0;
    const nlohmann::json state = m_sim.State();
    for (const auto& device : state["devices"])
        replies += device["counts"]["search"].get<size_t>();
    EXPECT_EQ(replies, 3u * kDevices);
    EXPECT_EQ(m_log.Count("recv data from"), replies);
    EXPECT_EQ(m_log.Count("解密后"), replies);
    EXPECT_EQ(m_log.Count("lines were not copied to standard output"), 0u)
        << "standard output never took more, so no count line could be written";
}

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kNetworkDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
