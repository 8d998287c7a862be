// One search to 1000 and to 10,000 controllers: the time from the request to
// the last reply at the client, and the simulator's CPU time for it.
// Runs inside `scripts/testnet --devices 10000` (it re-executes itself there).

#include "Ipv4.h"
#include "SimProcess.h"
#include "TestClient.h"
#include "TestNetwork.h"

#include <benchmark/benchmark.h>

#include <ctime>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

namespace {

// Serves both as the larger benchmark argument and as the size asked of EnterTestNetwork, so the
// two stay equal when it is changed.
constexpr int kMostControllers = 10000;
constexpr auto kReplyTimeout = std::chrono::seconds(5);

// The CPU time a process has used so far, in seconds; 0 when unreadable.
double CpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    // The clock id belongs to the given process, so the reading is the CPU time of that process
    // and not of this one.
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// Adds user and system time in milliseconds: 1 s and 500000 us of user time alone give 1000 + 500
// = 1500.
double UsageMs(const rusage& usage) {
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
           usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

void SearchControllers(benchmark::State& state) {
    const auto controllers = static_cast<size_t>(state.range(0));
    CSimProcess sim;
    CTestClient client;
    std::string error;
    if (sim.Start({"--devices", std::to_string(controllers), "--quiet"}, error) != 0 ||
        client.Open(error) != 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    double simCpu = 0.0;
    for (auto _ : state) {
        // Replies left from an earlier pass are drained with a zero wait, or they would count
        // towards this search and shorten its time.
        while (client.Receive(std::chrono::milliseconds(0))) {
        }
        // The CPU clock is read before the start time and again after the end time, so these reads
        // stay outside the timed span.
        const double cpuBefore = CpuSeconds(sim.Pid());
        const auto start = std::chrono::steady_clock::now();
        if (!client.Search()) {
            state.SkipWithError("the search could not be sent");
            return;
        }
        const auto replies = client.ReceiveUpTo(controllers, kReplyTimeout);
        const auto end = std::chrono::steady_clock::now();
        simCpu += CpuSeconds(sim.Pid()) - cpuBefore;
        // With UseManualTime this is the duration reported, so the draining above and the counting
        // below cost the result nothing.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        // A sender counts once and only with check equal to 1: 1000 replies with one repeated
        // leave 999 senders, and the run is marked as an error instead of giving a time.
        std::set<uint32_t> senders;
        for (const auto& reply : replies) {
            if (reply.check == 1)
                senders.insert(reply.sender);
        }
        if (senders.size() != controllers) {
            state.SkipWithError(
                ("only " + std::to_string(senders.size()) + " distinct good replies arrived")
                    .c_str());
            return;
        }
    }
    // The CPU time summed over the passes becomes a mean per search.
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sim_cpu_ms"] = iterations > 0 ? simCpu * 1e3 / iterations : 0.0;
    state.counters["replies"] = static_cast<double>(controllers);
    if (sim.Stop() != 0) {
        state.SkipWithError("corvian-sim did not stop cleanly");
        return;
    }
    // Covers the simulator's whole life, startup included, where sim_cpu_ms covers the search
    // windows only.
    state.counters["sim_total_cpu_ms"] = UsageMs(sim.Usage());
}

} // namespace

int main(int argc, char** argv) {
    // Comes first so that it receives the full arguments, before Initialize removes the benchmark
    // flags it recognizes.
    EnterTestNetwork(argc, argv, kMostControllers);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const auto problem = TestNetworkProblem()) {
        std::fprintf(stderr, "sim_search_bench: %s\n", problem->c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("SearchControllers", SearchControllers)
        ->Arg(1000)
        ->Arg(kMostControllers)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
