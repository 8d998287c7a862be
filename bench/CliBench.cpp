// How corvian, the command line, scales, inside the private test network:
//   - `corvian search --csv` against 1000, 10,000 and 65,535 simulated
//     controllers: the controllers listed (distinct CPU IDs) of those
//     playing, the time from corvian's start to the last reply of its first
//     broadcast (the simulator notes when it sent it, on the clock both
//     processes share), corvian's whole run time and its peak resident size;
//   - `corvian apply --yes` of a one-field plan (tcp.port) to 1000 and 10,000
//     controllers of the full family (the larger block), each run on a
//     freshly started plant so that every controller changes: its wall time,
//     the controllers changed and its peak resident size. The plant's own
//     TCP port, 8001, is one the page refuses to write, so the plan's one
//     field is that.
//
//   build/bench/cli_bench [--runs N] [--search-sizes 1000,10000,65535]
//                         [--apply-runs N] [--apply-sizes 1000,10000]
//
// Run through `./dev bench`. It reports and fails only when a target is
// missed: every controller listed in every run, peak RSS below 200 MB at
// 65,535, apply of 10,000 in less than 60 s.

#include "PlantSetup.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kLargestPlant = 65535;
constexpr double kRssTargetMb = 200.0;
constexpr double kApplyTargetSeconds = 60.0;
constexpr int kApplyTargetSize = 10000;
constexpr auto kStateTimeout = std::chrono::seconds(30);
constexpr const char* kPassword = "admin"; // the simulator's default
constexpr const char* kTimeProgram = "/usr/bin/time";

// One run of corvian: its exit, standard output, wall time and peak RSS.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    Clock::time_point started;
    double seconds = 0.0;
    double peakRssMb = 0.0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs corvian with standard output to a file and standard error away. Its
// peak resident size comes from GNU time, which runs it: a child forked from
// this program would count this program's own pages as its peak.
ProgramRun RunCorvian(const std::vector<std::string>& args, const std::string& folder) {
    ProgramRun run;
    const std::string outPath = folder + "/out.txt";
    const std::string rssPath = folder + "/rss.txt";
    std::vector<std::string> argv = {kTimeProgram, "-f", "%M", "-o", rssPath, CORVIAN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    run.started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int none = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (out < 0 || none < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(none, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        setenv("CORVIAN_PASSWORD", kPassword, 1);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - run.started).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakRssMb = std::atof(ReadFile(rssPath).c_str()) / 1024.0; // kB
    run.out = ReadFile(outPath);
    return run;
}

// The distinct CPU IDs (sixth column) of `search --csv`.
size_t ListedCpuIds(const std::string& csv) {
    std::set<std::string> cpuIds;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string cell;
        for (int column = 0; column < 6 && std::getline(cells, cell, ','); ++column) {
        }
        cpuIds.insert(cell);
    }
    return cpuIds.size();
}

int64_t Nanoseconds(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

struct SearchRow {
    int devices = 0;
    int runs = 0;
    int completeRuns = 0;
    size_t fewestListed = 0;
    double lastReplySeconds = 0.0; // the slowest run
    double runSeconds = 0.0;       // the slowest run
    double peakRssMb = 0.0;        // the largest run
};

struct ApplyRow {
    int devices = 0;
    int runs = 0;
    int completeRuns = 0; // every controller changed, exit 0
    double seconds = 0.0; // the slowest run
    double peakRssMb = 0.0;
};

std::vector<std::string> PlantOptions(int devices, const char* family) {
    return {"--devices", std::to_string(devices), "--family", family, "--quiet"};
}

// The time from start to the last reply to the first search that came after
// it, or a negative number when the simulator noted none.
double LastReplySeconds(const json& searches, Clock::time_point start) {
    const int64_t startNs = Nanoseconds(start);
    for (const json& search : searches) {
        if (search.value("requestNs", int64_t{0}) >= startNs)
            return static_cast<double>(search.value("lastReplyNs", int64_t{0}) - startNs) / 1e9;
    }
    return -1.0;
}

// The simulator's state, its devices left out while it is read: at 65,535
// controllers they are most of a 60 MB file.
json StateWithoutDevices(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return json(json::value_t::discarded);
    const json::parser_callback_t skipDevices = [](int depth, json::parse_event_t event,
                                                   json& parsed) {
        return !(depth == 1 && event == json::parse_event_t::key && parsed == "devices");
    };
    return json::parse(file, skipDevices, false);
}

SearchRow MeasureSearch(int devices, int runs, const std::string& folder) {
    SearchRow row;
    row.devices = devices;
    row.runs = runs;
    row.fewestListed = static_cast<size_t>(devices);
    CSimProcess sim;
    std::string error;
    if (sim.Start(PlantOptions(devices, "mixed"), error) != 0) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return row;
    }
    std::printf("search of %d controllers:\n", devices);
    for (int run = 1; run <= runs; ++run) {
        const ProgramRun result =
            RunCorvian({"--adapter", std::getenv("TESTNET_CLIENT"), "search", "--csv"}, folder);
        const size_t listed = ListedCpuIds(result.out);
        double lastReply = -1.0;
        if (sim.RefreshState(kStateTimeout))
            lastReply =
                LastReplySeconds(StateWithoutDevices(sim.StatePath())["searches"], result.started);
        std::printf("  run %d: exit %d, listed %zu of %d, last reply of the first broadcast "
                    "after %.3f s, run time %.2f s, peak RSS %.1f MB\n",
                    run, result.exitCode, listed, devices, lastReply, result.seconds,
                    result.peakRssMb);
        std::fflush(stdout);
        if (result.exitCode == 0 && listed == static_cast<size_t>(devices))
            ++row.completeRuns;
        row.fewestListed = std::min(row.fewestListed, listed);
        row.lastReplySeconds = std::max(row.lastReplySeconds, lastReply);
        row.runSeconds = std::max(row.runSeconds, result.seconds);
        row.peakRssMb = std::max(row.peakRssMb, result.peakRssMb);
    }
    sim.Stop();
    return row;
}

// A plan that gives every controller of the plant another TCP port.
std::string WritePortPlan(int devices, const std::string& folder) {
    SimOptions options;
    options.devices = devices;
    const TestNetworkEnvironment environment{std::getenv("TESTNET_DEVICE_FIRST"),
                                             std::getenv("TESTNET_DEVICE_COUNT")};
    std::vector<CController> controllers;
    std::string error;
    if (MakeControllers(options, environment, controllers, error) != 0) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return {};
    }
    std::string path = folder + "/plan-" + std::to_string(devices) + ".csv";
    std::ofstream plan(path);
    plan << "cpuId,tcp.port\n";
    for (const CController& controller : controllers)
        plan << controller.m_strCpuId << ",8010\n";
    return path;
}

// The count of "changed" in apply's summary line, or -1 without one.
long ChangedCount(const std::string& out) {
    const size_t at = out.rfind("summary: ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 9);
}

ApplyRow MeasureApply(int devices, int runs, const std::string& folder) {
    ApplyRow row;
    row.devices = devices;
    row.runs = runs;
    const std::string plan = WritePortPlan(devices, folder);
    if (plan.empty())
        return row;
    std::printf("apply of a one-field plan (tcp.port) to %d controllers:\n", devices);
    for (int run = 1; run <= runs; ++run) {
        CSimProcess sim; // a fresh plant: every controller has a change to take
        std::string error;
        if (sim.Start(PlantOptions(devices, "0"), error) != 0) {
            std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
            return row;
        }
        const ProgramRun result = RunCorvian(
            {"--adapter", std::getenv("TESTNET_CLIENT"), "apply", plan, "--yes", "--user", "admin"},
            folder);
        const long changed = ChangedCount(result.out);
        std::printf("  run %d: exit %d, %ld changed of %d, wall time %.2f s, peak RSS %.1f MB\n",
                    run, result.exitCode, changed, devices, result.seconds, result.peakRssMb);
        std::fflush(stdout);
        if (result.exitCode == 0 && changed == devices)
            ++row.completeRuns;
        row.seconds = std::max(row.seconds, result.seconds);
        row.peakRssMb = std::max(row.peakRssMb, result.peakRssMb);
        sim.Stop();
    }
    return row;
}

std::vector<int> ParseSizes(std::string_view text) {
    std::vector<int> sizes;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const int size = std::atoi(std::string(text.substr(0, comma)).c_str());
        if (size > 0 && size <= kLargestPlant)
            sizes.push_back(size);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return sizes;
}

bool PrintSummary(const std::vector<SearchRow>& searches, const std::vector<ApplyRow>& applies) {
    bool met = true;
    std::printf("\n%-8s %8s %14s %12s %10s %10s\n", "corvian", "size", "all listed", "last reply",
                "run time", "peak RSS");
    for (const SearchRow& s : searches) {
        std::printf("%-8s %8d %9d of %d %10.3f s %8.2f s %7.1f MB\n", "search", s.devices,
                    s.completeRuns, s.runs, s.lastReplySeconds, s.runSeconds, s.peakRssMb);
        met = met && s.completeRuns == s.runs;
        if (s.devices == kLargestPlant)
            met = met && s.peakRssMb < kRssTargetMb;
    }
    for (const ApplyRow& a : applies) {
        std::printf("%-8s %8d %9d of %d %12s %8.2f s %7.1f MB\n", "apply", a.devices,
                    a.completeRuns, a.runs, "-", a.seconds, a.peakRssMb);
        met = met && a.completeRuns == a.runs;
        if (a.devices == kApplyTargetSize)
            met = met && a.seconds < kApplyTargetSeconds;
    }
    std::printf("(search: all listed = runs that listed every controller; last reply = of the "
                "first broadcast, from corvian's start, slowest run; apply: all listed = runs "
                "that changed every controller)\n");
    std::printf("targets (every controller listed in every run, peak RSS < 200 MB at 65,535, "
                "apply of 10,000 < 60 s): %s\n",
                met ? "met" : "NOT met");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kLargestPlant);
    if (const auto problem = TestNetworkProblem()) {
        std::fprintf(stderr, "cli_bench: %s\n", problem->c_str());
        return 1;
    }
    if (access(kTimeProgram, X_OK) != 0) {
        std::fprintf(stderr, "cli_bench: %s not found (install time: ./dev deps)\n", kTimeProgram);
        return 1;
    }
    int runs = 3;
    int applyRuns = 1;
    std::vector<int> searchSizes = {1000, 10000, kLargestPlant};
    std::vector<int> applySizes = {1000, kApplyTargetSize};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--apply-runs")
            applyRuns = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--search-sizes")
            searchSizes = ParseSizes(argv[i + 1]);
        else if (option == "--apply-sizes")
            applySizes = ParseSizes(argv[i + 1]);
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvian-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("cli_bench: mkdtemp");
        return 1;
    }
    const std::string folder = pattern;

    std::printf("corvian on the command line: search (three broadcasts), %d runs per size; "
                "apply, %d per size\n",
                runs, applyRuns);
    std::vector<SearchRow> searches;
    searches.reserve(searchSizes.size());
    for (const int devices : searchSizes)
        searches.push_back(MeasureSearch(devices, runs, folder));
    std::vector<ApplyRow> applies;
    applies.reserve(applySizes.size());
    for (const int devices : applySizes)
        applies.push_back(MeasureApply(devices, applyRuns, folder));
    const bool met = PrintSummary(searches, applies);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return met ? 0 : 1;
}
