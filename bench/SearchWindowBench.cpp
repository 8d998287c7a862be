// How the search window scales: searches of 100, 1000, 10,000 and 65,535
// simulated controllers in turn, inside the private test network. Per size: rows
// listed of those expected, time to the last row, the user-interface thread's
// time per reply, its longest stall and the process's peak resident size;
// then, in the same run and on the same plant's datagrams, the raw cost of a
// reply (recvfrom, Unwrap, CheckFrame and reading the search reply in a
// tight loop, no window, no log), the ratio of the two, and where the
// user-interface thread's time per reply goes.
//
//   build/bench/search_window_bench [--runs N] [--sizes 100,1000,10000,65535]
//
// Then the figures the tests bound only widely: the user-interface thread's
// longest stall during a login (its three passes a second apart) with the
// time until the configuration window opens, and the time from LogMessage
// until a reader of the log file sees the line.
//
// Run through `./dev bench`. QT_QPA_PLATFORM=offscreen without a display;
// the log goes to the current folder, its console copy to /dev/null.

#include "Ipv4.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/WindowMessages.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/ReplyParser.h"
#include "res/ResourceIds.h"
#include "transport/Log.h"
#include "transport/UdpSocket.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/ReplyTimings.h"
#include "ui/controls/BasicDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The report's own stream: standard output as it was at the start. The log's
// console copy goes to /dev/null instead, as for a host that does not show it.
FILE* g_report = stdout;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(g_report, format, args);
    va_end(args);
}

void SeparateReportFromLog() {
    const int report = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (report < 0 || null < 0)
        return;
    std::fflush(stdout);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    g_report = ::fdopen(report, "w");
}

constexpr int kMostDevices = 65535;
// From this plant on, the process must stay below kPeakRssLimitMb.
constexpr int kLargePlant = 10000;
constexpr double kPeakRssLimitMb = 100.0;
// The user-interface thread's cost per reply, at most this many times the raw cost.
constexpr double kRatioLimit = 1.0;
constexpr int kDefaultRuns = 5;
using namespace std::chrono_literals;
constexpr auto kSearchTimeout = std::chrono::seconds(20);

double ThreadCpuUs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The process's peak resident size since the last ResetPeakRss, in MB (the
// module, Qt and this program; the simulator is a process of its own).
double PeakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The search window with the user-interface thread's time in its handling of
// received datagrams counted.
class CMeasuredSearchWindow : public CCorvianDialog {
public:
    double m_handlerCpuUs = 0.0;
    double m_handlerWallUs = 0.0;
    long m_messages = 0;

protected:
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override {
        if (message != UM_RECV_DATA)
            return CCorvianDialog::OnMessage(message, first, second, payload);
        ++m_messages;
        const double before = ThreadCpuUs();
        const auto wallBefore = Clock::now();
        const intptr_t result = CCorvianDialog::OnMessage(message, first, second, payload);
        m_handlerWallUs += Us(Clock::now() - wallBefore);
        m_handlerCpuUs += ThreadCpuUs() - before;
        return result;
    }
};

// The longest time the event loop went without getting to a 1 ms timer.
class CStallWatch {
public:
    CStallWatch() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_timer.start();
    }
    qint64 LongestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct SearchResult {
    int rows = 0;
    double lastRowSeconds = 0.0;
    long replies = 0;
    double uiUsPerReply = 0.0;     // handling received datagrams, painting excluded
    double threadUsPerReply = 0.0; // the whole thread, timers and painting included
    double uiWallUsPerReply = 0.0; // handling received datagrams, by the wall clock
    long long stallMs = 0;
    double peakRssMb = 0.0;
    long messages = 0;         // UM_RECV_DATA handled
    double viewInsertUs = 0.0; // the view taking in new rows, in all
    ReplyTimings timings;
};

long SimReplies(CSimProcess& sim) {
    // A large plant's state takes the simulator a while to write.
    sim.RefreshState(std::chrono::seconds(30));
    return sim.State()["counts"]["replies"].get<long>();
}

SearchResult RunSearch(CSimProcess& sim, CMeasuredSearchWindow& window, bool profiled) {
    SearchResult result;
    const long repliesBefore = SimReplies(sim);
    Clock::time_point lastRow{};
    const auto rowsInserted =
        QObject::connect(window.m_listDevices->model(), &QAbstractItemModel::rowsInserted,
                         [&] { lastRow = Clock::now(); });
    if (profiled)
        window.m_pReplyTimings = &result.timings;
    window.m_handlerCpuUs = 0.0;
    window.m_handlerWallUs = 0.0;
    window.m_messages = 0;
    double insertUs = 0.0;
    Clock::time_point insertStart{};
    const auto aboutToInsert =
        QObject::connect(window.m_listDevices->model(), &QAbstractItemModel::rowsAboutToBeInserted,
                         [&] { insertStart = Clock::now(); });
    const auto inserted =
        QObject::connect(window.m_listDevices->model(), &QAbstractItemModel::rowsInserted,
                         [&] { insertUs += Us(Clock::now() - insertStart); });

    // The peak of this search alone: what the plant's state file took to
    // read is given back first.
    malloc_trim(0);
    ResetPeakRss();
    CStallWatch stalls;
    const double threadBefore = ThreadCpuUs();
    const auto start = Clock::now();
    window.DispatchCommand(IDC_SEARCH);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if ((window.m_bSearching == 0 && window.m_lists.ReceivedCount() == 0) ||
            Clock::now() - start > kSearchTimeout)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    const double threadUs = ThreadCpuUs() - threadBefore;
    result.peakRssMb = PeakRssMb();
    QObject::disconnect(rowsInserted);
    QObject::disconnect(aboutToInsert);
    QObject::disconnect(inserted);
    result.messages = window.m_messages;
    result.viewInsertUs = insertUs;
    window.m_pReplyTimings = nullptr;

    result.rows = window.m_listDevices->GetItemCount();
    result.lastRowSeconds = lastRow == Clock::time_point{} ? 0.0 : Us(lastRow - start) / 1e6;
    result.replies = SimReplies(sim) - repliesBefore;
    const double replies = static_cast<double>(std::max(result.replies, 1L));
    result.uiUsPerReply = window.m_handlerCpuUs / replies;
    result.uiWallUsPerReply = window.m_handlerWallUs / replies;
    result.threadUsPerReply = threadUs / replies;
    result.stallMs = stalls.LongestMs();
    return result;
}

// A socket on the test network's client address that takes the plant's
// replies to one search, with no window and no log.
class CRawReceiver {
public:
    ~CRawReceiver() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool Open() {
        const char* client = std::getenv("TESTNET_CLIENT");
        const auto address = client != nullptr ? ParseIpv4(client) : std::nullopt;
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (!address || m_fd < 0)
            return false;
        const int on = 1;
        const int bytes = 64 << 20; // the kernel grants what its limit allows
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        const sockaddr_in local = SocketAddress(*address, 0);
        return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }

    bool Search() const {
        const CDeviceManager manager(DrawTransaction());
        std::array<uint8_t, 100> frame{};
        std::array<uint8_t, 100> envelope{};
        const int frameLength = manager.BuildSearch(frame);
        const int length =
            frameLength > 0 ? manager.Wrap(std::span(frame).first(frameLength), envelope) : -1;
        const sockaddr_in to = SocketAddress(INADDR_BROADCAST, kSearchPort);
        return length > 0 && ::sendto(m_fd, envelope.data(), static_cast<size_t>(length), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to) == length;
    }

    // Reads every queued datagram as the module's path does, without the
    // window and the log. Returns the microseconds per datagram, 0 when none
    // was queued; `count` the datagrams read and `good` those read as search
    // replies.
    double ReadQueued(size_t& count, size_t& good) const {
        std::array<uint8_t, 1024> buffer{};
        std::array<uint8_t, 255> work{};
        count = 0;
        good = 0;
        const auto start = Clock::now();
        for (;;) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received <= 0)
                break;
            ++count;
            const int length = CDeviceManager().Unwrap(
                std::span<const uint8_t>(buffer).first(static_cast<size_t>(received)), work);
            if (length < 0)
                continue;
            const auto frame = std::span<const uint8_t>(work).first(static_cast<size_t>(length));
            if (CheckFrame(frame) != 1)
                continue;
            std::array<uint8_t, 4> sender{};
            std::memcpy(sender.data(), &from.sin_addr, sender.size());
            if (ParseSearchReply(frame, sender))
                ++good;
        }
        const auto spent = Clock::now() - start;
        return count > 0 ? Us(spent) / static_cast<double>(count) : 0.0;
    }

private:
    int m_fd = -1;
};

template <class T> T Median(std::vector<T> values);

// The raw cost per reply at this plant: a search, its replies left to queue
// up in the socket, then read in one tight loop; the median of several such
// passes, so that a small plant gives as steady a figure as a large one.
double RawCostUs(int devices, size_t& read) {
    constexpr int kPasses = 5;
    CRawReceiver receiver;
    if (!receiver.Open())
        return 0.0;
    std::vector<double> costs;
    read = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (!receiver.Search())
            return 0.0;
        // Long enough for the plant to answer: it sends about 200,000 a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(50) +
                                    std::chrono::microseconds(20) * devices);
        size_t count = 0;
        size_t good = 0;
        const double cost = receiver.ReadQueued(count, good);
        if (count == 0 || good != count)
            return 0.0;
        read += count;
        costs.push_back(cost);
    }
    return Median(costs);
}

template <class T> T Median(std::vector<T> values) {
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct SizeSummary {
    int devices = 0;
    int completeRuns = 0;
    int runs = 0;
    double lastRowSeconds = 0.0; // the slowest run
    double uiUsPerReply = 0.0;   // median of the runs
    double rawUsPerReply = 0.0;
    long long stallMs = 0; // the longest of all runs
    double peakRssMb = 0.0;
};

void PrintBreakdown(const SearchResult& profiled) {
    const double replies = static_cast<double>(std::max(profiled.replies, 1L));
    const auto phaseUs = [&](ReplyPhase phase) {
        return std::chrono::duration<double, std::micro>(
                   profiled.timings.spent[static_cast<size_t>(phase)])
                   .count() /
               replies;
    };
    const double queue = phaseUs(ReplyPhase::Queue);
    const double parse = phaseUs(ReplyPhase::Parse);
    const double log = phaseUs(ReplyPhase::Log);
    const double insert = phaseUs(ReplyPhase::ListInsert);
    Report("  where the UI thread's time per reply goes (a separate search, timed by the wall "
           "clock): logging %.2f us, list insert %.2f us, parsing %.2f us, queue %.2f us, "
           "other %.2f us, in all %.2f us (its thread CPU %.2f us); %ld messages, the view "
           "took in the rows in %.0f us\n",
           log, insert, parse, queue,
           std::max(0.0, profiled.uiWallUsPerReply - (log + insert + parse + queue)),
           profiled.uiWallUsPerReply, profiled.uiUsPerReply, profiled.messages,
           profiled.viewInsertUs);
}

SizeSummary MeasureSize(int devices, int runs) {
    SizeSummary summary;
    summary.devices = devices;
    summary.runs = runs;
    CSimProcess sim;
    std::string error;
    if (sim.Start({"--devices", std::to_string(devices), "--family", "mixed", "--quiet"}, error) !=
        0) {
        std::fprintf(stderr, "search_window_bench: %s\n", error.c_str());
        return summary;
    }
    CMeasuredSearchWindow window;
    if (!window.Create())
        return summary;
    window.ShowWindow(true);

    Report("%d controllers:\n", devices);
    std::vector<double> uiCosts;
    for (int run = 1; run <= runs; ++run) {
        const SearchResult result = RunSearch(sim, window, false);
        Report("  run %d: rows listed %d of %d, last row after %.2f s, replies %ld, "
               "UI thread %.2f us per reply (whole thread %.2f us), longest UI stall "
               "%lld ms, peak RSS %.1f MB\n",
               run, result.rows, devices, result.lastRowSeconds, result.replies,
               result.uiUsPerReply, result.threadUsPerReply, result.stallMs, result.peakRssMb);
        std::fflush(g_report);
        if (result.rows == devices)
            ++summary.completeRuns;
        summary.lastRowSeconds = std::max(summary.lastRowSeconds, result.lastRowSeconds);
        summary.stallMs = std::max(summary.stallMs, result.stallMs);
        uiCosts.push_back(result.uiUsPerReply);
        summary.peakRssMb = std::max(summary.peakRssMb, result.peakRssMb);
    }
    summary.uiUsPerReply = Median(uiCosts);

    PrintBreakdown(RunSearch(sim, window, true));
    window.DestroyWindow();

    size_t read = 0;
    summary.rawUsPerReply = RawCostUs(devices, read);
    Report("  raw cost: %.3f us per reply, median of five passes over %zu datagrams in all "
           "(recvfrom + Unwrap + CheckFrame + parse)\n",
           summary.rawUsPerReply, read);
    std::fflush(g_report);
    sim.Stop();
    return summary;
}

std::vector<int> ParseSizes(std::string_view text) {
    std::vector<int> sizes;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const int size = std::atoi(std::string(text.substr(0, comma)).c_str());
        if (size > 0 && size <= kMostDevices)
            sizes.push_back(size);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return sizes;
}

bool PrintSummary(const std::vector<SizeSummary>& sizes) {
    Report("\n%8s %12s %10s %14s %14s %7s %14s %13s\n", "size", "all listed", "last row",
           "UI us/reply", "raw us/reply", "ratio", "longest stall", "peak RSS");
    bool met = true;
    for (const SizeSummary& s : sizes) {
        const double ratio = s.rawUsPerReply > 0 ? s.uiUsPerReply / s.rawUsPerReply : 0.0;
        Report("%8d %7d of %d %8.2f s %14.2f %14.3f %7.2f %11lld ms %10.1f MB\n", s.devices,
               s.completeRuns, s.runs, s.lastRowSeconds, s.uiUsPerReply, s.rawUsPerReply, ratio,
               s.stallMs, s.peakRssMb);
        met =
            met && s.completeRuns == s.runs && s.stallMs < 50 && ratio > 0 && ratio <= kRatioLimit;
        if (s.devices >= kLargePlant)
            met = met && s.peakRssMb < kPeakRssLimitMb;
    }
    Report("targets (all listed every run, stall < 50 ms, window UI cost per reply <= %.1f x "
           "the raw cost at every size, peak RSS < %.0f MB from %d on): %s\n",
           kRatioLimit, kPeakRssLimitMb, kLargePlant, met ? "met" : "NOT met");
    // Told apart from the targets above so that each verdict says what it is of.
    bool flat = true;
    if (sizes.size() > 1) {
        const auto [least, most] = std::minmax_element(
            sizes.begin(), sizes.end(), [](const SizeSummary& a, const SizeSummary& b) {
                return a.uiUsPerReply < b.uiUsPerReply;
            });
        const double mean =
            std::accumulate(sizes.begin(), sizes.end(), 0.0,
                            [](double sum, const SizeSummary& s) { return sum + s.uiUsPerReply; }) /
            static_cast<double>(sizes.size());
        const double spread =
            mean > 0 ? std::max(most->uiUsPerReply - mean, mean - least->uiUsPerReply) / mean : 0.0;
        flat = spread <= 0.25;
        Report("target (UI cost per reply flat within 25 %% of its mean across sizes): from %.2f "
               "to %.2f us, within %.0f %% of its mean %.2f us: %s\n",
               least->uiUsPerReply, most->uiUsPerReply, spread * 100, mean,
               flat ? "met" : "NOT met");
    }
    return met && flat;
}

// --- A login and the log ------------------------------------------------------

struct LoginFigures {
    bool opened = false;
    long long openedAfterMs = 0; // from OK to the configuration window
    long long stallMs = 0;       // the longest, until the passes are over
};

// One login to a simulated controller through the Login dialog; the window
// it opens is ended without the reboot question once the passes are over.
LoginFigures MeasureLogin() {
    LoginFigures figures;
    CSimProcess sim;
    std::string error;
    if (sim.Start({"--devices", "1", "--user", "admin", "--password", "bench", "--quiet"}, error) !=
        0) {
        std::fprintf(stderr, "search_window_bench: %s\n", error.c_str());
        return figures;
    }
    CCorvianDialog window;
    if (!window.Create())
        return figures;
    window.ShowWindow(true);
    window.DispatchCommand(IDC_SEARCH);
    QEventLoop loop;
    QTimer poll;
    const auto start = Clock::now();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if ((window.m_bSearching == 0 && window.m_listDevices->GetItemCount() > 0) ||
            Clock::now() - start > kSearchTimeout)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    poll.disconnect();
    if (window.m_listDevices->GetItemCount() == 0)
        return figures;
    window.m_listDevices->SelectItem(0);
    window.m_pLoginDialog = std::make_unique<CLoginDialog>(&window);
    window.m_pLoginDialog->Create();
    window.m_pLoginDialog->SetDlgItemText(IDC_LOGIN_USER, "admin");
    window.m_pLoginDialog->SetDlgItemText(IDC_LOGIN_PASSWORD, "bench");

    CStallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CBasicDialog* config = window.m_pConfigWindow.get();
        const bool shown = config && config->HasWindow() && config->isVisible();
        if (shown && !figures.opened) {
            figures.opened = true;
            figures.openedAfterMs = clock.elapsed();
        }
        if (shown && !window.IsLoginPending()) {
            figures.stallMs = stalls.LongestMs();
            config->EndDialog(IDCANCEL);
        }
        if ((figures.opened && !shown && !window.IsLoginPending()) || clock.elapsed() > 10'000)
            loop.quit();
    });
    window.m_pLoginDialog->DispatchCommand(IDOK);
    loop.exec();
    window.DestroyWindow();
    sim.Stop();
    return figures;
}

// The newest log file in the current folder.
std::filesystem::path NewestLogFile() {
    std::filesystem::path newest;
    std::filesystem::file_time_type when{};
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("Log(") || !name.ends_with(".txt"))
            continue;
        if (newest.empty() || entry.last_write_time() > when) {
            newest = entry.path();
            when = entry.last_write_time();
        }
    }
    return newest;
}

// From LogMessage until the line is in the file, as a reader sees it:
// median and worst of the samples, in milliseconds.
std::pair<double, double> LogLatencyMs(int samples) {
    LogMessage("search_window_bench: log latency\n");
    FlushLog();
    const std::filesystem::path file = NewestLogFile();
    std::vector<double> latencies;
    for (int i = 0; i < samples && !file.empty(); ++i) {
        const auto before = std::filesystem::file_size(file);
        const std::string marker = "latency-sample-" + std::to_string(i);
        const auto start = Clock::now();
        LogMessage("%s\n", marker.c_str());
        std::string tail;
        while (tail.find(marker) == std::string::npos && Clock::now() - start < 2s) {
            std::ifstream in(file, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(before));
            tail.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (tail.find(marker) == std::string::npos)
                std::this_thread::sleep_for(100us);
        }
        latencies.push_back(Us(Clock::now() - start) / 1000.0);
        std::this_thread::sleep_for(5ms);
    }
    if (latencies.empty())
        return {0.0, 0.0};
    return {Median(latencies), *std::max_element(latencies.begin(), latencies.end())};
}

void ReportLoginAndLog() {
    const LoginFigures login = MeasureLogin();
    if (login.opened)
        Report("\nlogin: configuration window open %lld ms after OK, longest UI stall during the "
               "passes %lld ms\n",
               login.openedAfterMs, login.stallMs);
    else
        Report("\nlogin: the configuration window did not open\n");
    const auto [median, worst] = LogLatencyMs(50);
    Report("log: a line reaches the file %.2f ms after LogMessage (median of 50), %.2f ms at "
           "worst\n",
           median, worst);
    std::fflush(g_report);
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kMostDevices);
    if (const auto problem = TestNetworkProblem()) {
        std::fprintf(stderr, "search_window_bench: %s\n", problem->c_str());
        return 1;
    }
    int runs = kDefaultRuns;
    std::vector<int> sizes = {100, 1000, kLargePlant, kMostDevices};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--sizes")
            sizes = ParseSizes(argv[i + 1]);
    }
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SeparateReportFromLog();
    EnsureApplication();
    CMessageBoxRecorder boxes;
    TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");

    Report("One search (three broadcasts, four seconds) of the search window per run, "
           "%d runs per size\n",
           runs);
    std::vector<SizeSummary> summaries;
    summaries.reserve(sizes.size());
    for (const int devices : sizes)
        summaries.push_back(MeasureSize(devices, runs));
    const bool met = PrintSummary(summaries);
    ReportLoginAndLog();
    return met ? 0 : 1;
}
