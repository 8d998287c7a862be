// One search of the search window against 1000 simulated controllers, inside
// the private test network: rows listed, the user-interface thread's busy
// time per reply, its longest stall, and the process's peak resident size.
//
//   build/bench/search_window_bench [SEARCHES]   (QT_QPA_PLATFORM=offscreen
//   without a display; the log goes to the current folder)

#include "SimProcess.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "util/MessageBoxRecorder.h"
#include "res/ResourceIds.h"
#include "ui/CorvianDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDevices = 1000;

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The longest time the event loop went without getting to a 1 ms timer.
class StallWatch {
public:
    StallWatch() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 LongestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

int RunSearch(CSimProcess& sim, CCorvianDialog& window) {
    sim.RefreshState();
    const long repliesBefore = sim.State()["counts"]["replies"].get<long>();
    StallWatch stalls;
    const double cpuBefore = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    window.DispatchCommand(IDC_SEARCH);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.m_bSearching == 0 && window.m_lists.ReceivedCount() == 0)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuMs() - cpuBefore;
    sim.RefreshState();
    const long replies = sim.State()["counts"]["replies"].get<long>() - repliesBefore;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int rows = window.m_listDevices->GetItemCount();
    std::fprintf(stderr,
                 "rows listed %d of %d in %.2f s | replies %ld | UI thread busy %.1f ms, "
                 "%.1f us per reply | longest UI stall %lld ms | peak RSS %.1f MB\n",
                 rows, kDevices, seconds, replies, cpu, replies > 0 ? cpu * 1e3 / replies : 0.0,
                 static_cast<long long>(stalls.LongestMs()), usage.ru_maxrss / 1024.0);
    return rows == kDevices ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    if (const auto problem = TestNetworkProblem()) {
        std::fprintf(stderr, "search_window_bench: %s\n", problem->c_str());
        return 1;
    }
    const int searches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureApplication();
    CMessageBoxRecorder boxes;

    CSimProcess sim;
    std::string error;
    if (sim.Start({"--devices", std::to_string(kDevices), "--family", "mixed", "--quiet"},
                  error) != 0) {
        std::fprintf(stderr, "search_window_bench: %s\n", error.c_str());
        return 1;
    }
    TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
    CCorvianDialog window;
    if (!window.Create())
        return 1;
    int failures = 0;
    for (int i = 0; i < searches; ++i)
        failures += RunSearch(sim, window);
    return failures == 0 ? 0 : 1;
}
