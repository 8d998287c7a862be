// One search to a thousand controllers: the time from the request to the
// thousandth reply at the client, and the simulator's CPU time for it.
// Runs inside `scripts/testnet --devices 1000` (it re-executes itself there).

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

constexpr int kControllers = 1000;
constexpr auto kReplyTimeout = std::chrono::seconds(5);

// The CPU time a process has used so far, in seconds; 0 when unreadable.
double CpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

void SearchThousandControllers(benchmark::State& state, CSimProcess& sim, CTestClient& client) {
    double simCpu = 0.0;
    for (auto _ : state) {
        while (client.Receive(std::chrono::milliseconds(0))) {
        }
        const double cpuBefore = CpuSeconds(sim.Pid());
        const auto start = std::chrono::steady_clock::now();
        if (!client.Search()) {
            state.SkipWithError("the search could not be sent");
            return;
        }
        const auto replies = client.ReceiveUpTo(kControllers, kReplyTimeout);
        const auto end = std::chrono::steady_clock::now();
        simCpu += CpuSeconds(sim.Pid()) - cpuBefore;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        std::set<uint32_t> senders;
        for (const auto& reply : replies) {
            if (reply.check == 1)
                senders.insert(reply.sender);
        }
        if (senders.size() != static_cast<size_t>(kControllers)) {
            state.SkipWithError(
                ("only " + std::to_string(senders.size()) + " distinct good replies arrived")
                    .c_str());
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["sim_cpu_ms"] = iterations > 0 ? simCpu * 1e3 / iterations : 0.0;
    state.counters["replies"] = kControllers;
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kControllers);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const auto problem = TestNetworkProblem()) {
        std::fprintf(stderr, "sim_search_bench: %s\n", problem->c_str());
        return 1;
    }

    CSimProcess sim;
    CTestClient client;
    std::string error;
    if (sim.Start({"--devices", std::to_string(kControllers), "--quiet"}, error) != 0 ||
        client.Open(error) != 0) {
        std::fprintf(stderr, "sim_search_bench: %s\n", error.c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("SearchThousandControllers", SearchThousandControllers,
                                 std::ref(sim), std::ref(client))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (sim.Stop() != 0) {
        std::fprintf(stderr, "sim_search_bench: corvian-sim did not stop cleanly\n");
        return 1;
    }
    const rusage& usage = sim.Usage();
    std::fprintf(stderr, "corvian-sim total CPU: user %.1f ms, system %.1f ms\n",
                 usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3,
                 usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3);
    return 0;
}
