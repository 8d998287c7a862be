// How corvian, the command line, scales, inside the private test network:
//   - `corvian search --csv` against 1000, 10,000 and 65,535 simulated
//     controllers: the controllers listed (distinct CPU IDs) of those
//     playing, the time from corvian's start to the last reply of its first
//     broadcast (the simulator notes when it sent it, on the clock both
//     processes share), corvian's whole run time and its peak resident size;
//   - the commands that work on many controllers, each timed against a
//     full search of the same plant in the same run, and each checked in
//     the simulator's state file, every controller: set of one controller
//     and apply of 1000 rows, export of 1000 named controllers (1000 plant);
//     apply of 10,000 rows, export of 10,000 named and of all (65,535
//     plant); apply of 1000 rows with 10 % and 30 % of the datagrams lost
//     each way (nftables rules of the test network's own namespace); and the
//     peak resident size of `search --json` at 65,535.
//
//   build/bench/cli_bench [--runs N] [--search-sizes 1000,10000,65535]
//                         [--no-fleet]
//
// Run through `./dev bench`. It reports and fails only when a target is
// missed: the targets are printed beside the figures.

#include "Fields.h"
#include "Hex.h"
#include "PlantSetup.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "config/EthernetParams.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kLargestPlant = 65535;
constexpr double kRssTargetMb = 200.0;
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
    // The last line: GNU time puts a note of a failed exit before it.
    std::string rss = ReadFile(rssPath);
    while (!rss.empty() && rss.back() == '\n')
        rss.pop_back();
    run.peakRssMb = std::atof(rss.substr(rss.rfind('\n') + 1).c_str()) / 1024.0; // kB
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

// The CPU IDs of a plant of that many controllers, in the controllers' order.
std::vector<std::string> PlantCpuIds(int devices) {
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
    std::vector<std::string> cpuIds;
    cpuIds.reserve(controllers.size());
    for (const CController& controller : controllers)
        cpuIds.push_back(controller.m_strCpuId);
    return cpuIds;
}

// `count` controllers spread evenly over the plant, so that a named search
// waits for replies from all of it.
std::vector<size_t> Spread(size_t plant, size_t count) {
    std::vector<size_t> chosen;
    for (size_t i = 0; i < count; ++i)
        chosen.push_back(i * plant / count + plant / count / 2);
    return chosen;
}

constexpr const char* kPlannedPort = "8010";

std::string WritePortPlan(const std::vector<std::string>& cpuIds, const std::vector<size_t>& chosen,
                          const std::string& path) {
    std::ofstream plan(path);
    plan << "cpuId,tcp.port\n";
    for (const size_t i : chosen)
        plan << cpuIds[i] << "," << kPlannedPort << "\n";
    return path;
}

// Every controller's decoded block in the simulator's state, in its order.
std::vector<CBlockValues> StateBlocks(CSimProcess& sim) {
    std::vector<CBlockValues> blocks;
    if (!sim.RefreshState(kStateTimeout))
        return blocks;
    std::ifstream file(sim.StatePath());
    const json state = json::parse(file, nullptr, false);
    if (!state.is_object() || !state.contains("devices"))
        return blocks;
    for (const json& device : state["devices"]) {
        const auto bytes =
            FromHex(device.value("block", std::string())).value_or(std::vector<uint8_t>{});
        blocks.emplace_back(DecodeFullBlock(bytes));
    }
    return blocks;
}

// What the state shows of an apply of the port plan: how many planned
// controllers hold the planned block, and how many controllers hold any
// other change (a half-written block, or a controller outside the plan).
struct AppliedState {
    size_t holding = 0;
    size_t wrong = 0;
    std::set<size_t> holders; // indexes of the planned ones holding it
};

AppliedState CheckApplied(CSimProcess& sim, const std::vector<CBlockValues>& before,
                          const std::vector<size_t>& chosen) {
    AppliedState seen;
    const std::vector<CBlockValues> after = StateBlocks(sim);
    if (after.size() != before.size()) {
        seen.wrong = before.size();
        return seen;
    }
    const std::set<size_t> planned(chosen.begin(), chosen.end());
    for (size_t i = 0; i < after.size(); ++i) {
        const std::vector<FieldChange> changes = before[i].ChangesTo(after[i]);
        if (changes.empty())
            continue;
        if (planned.contains(i) && changes.size() == 1 && changes[0].name == "tcp.port" &&
            changes[0].to == kPlannedPort) {
            ++seen.holding;
            seen.holders.insert(i);
        } else {
            ++seen.wrong;
        }
    }
    return seen;
}

// The exported rows that give what the state holds: ip and tcp.port of the
// controller the row names. -1 when the output is no plan.
long CheckExported(const std::string& csv, const std::vector<std::string>& cpuIds,
                   const std::vector<CBlockValues>& blocks) {
    std::istringstream lines(csv);
    std::string line;
    if (!std::getline(lines, line))
        return -1;
    std::vector<std::string> columns;
    {
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ','))
            columns.push_back(cell);
    }
    const auto ipColumn = std::ranges::find(columns, "ip") - columns.begin();
    const auto portColumn = std::ranges::find(columns, "tcp.port") - columns.begin();
    if (columns.empty() || columns[0] != "cpuId" || ipColumn == std::ssize(columns) ||
        portColumn == std::ssize(columns))
        return -1;
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < cpuIds.size(); ++i)
        index.emplace(cpuIds[i], i);
    long good = 0;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        std::string cell;
        while (std::getline(row, cell, ','))
            cells.push_back(cell);
        if (cells.size() <= static_cast<size_t>(std::max(ipColumn, portColumn)))
            continue;
        const auto found = index.find(cells[0]);
        if (found == index.end() || found->second >= blocks.size() || !seen.insert(cells[0]).second)
            continue;
        const CBlockValues& block = blocks[found->second];
        if (block.Get("ip") == cells[static_cast<size_t>(ipColumn)] &&
            block.Get("tcp.port") == cells[static_cast<size_t>(portColumn)])
            ++good;
    }
    return good;
}

// One row of the command table: its time against the search of its plant.
struct FleetRow {
    std::string work;
    int plant = 0;
    std::string result; // what the state file shows
    bool resultMet = false;
    double seconds = 0.0;
    double base = 0.0;        // the search, or the lossless apply
    double targetRatio = 0.0; // 0: no time target
    std::string target;
    double peakRssMb = 0.0;
    double rssTargetMb = 0.0; // 0: no size target

    double Ratio() const { return base > 0.0 ? seconds / base : 0.0; }
    bool Met() const {
        return resultMet && (targetRatio == 0.0 || (base > 0.0 && Ratio() <= targetRatio)) &&
               (rssTargetMb == 0.0 || peakRssMb < rssTargetMb);
    }
};

std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), {"--adapter", std::getenv("TESTNET_CLIENT")});
    return args;
}

void Note(const FleetRow& row, int exitCode) {
    std::printf("  %s, %d plant: exit %d, %s, %.2f s (%.2f x), peak RSS %.1f MB\n",
                row.work.c_str(), row.plant, exitCode, row.result.c_str(), row.seconds, row.Ratio(),
                row.peakRssMb);
    std::fflush(stdout);
}

FleetRow TimeRow(std::string work, int plant, const ProgramRun& run, double base) {
    FleetRow row;
    row.work = std::move(work);
    row.plant = plant;
    row.seconds = run.seconds;
    row.base = base;
    row.peakRssMb = run.peakRssMb;
    return row;
}

// The drop rules of scripts/testnet --loss, in this run's own namespace.
bool SetLoss(int percent) {
    if (percent == 0) {
        const int removed = std::system("nft delete table inet testnet 2>/dev/null");
        return removed == 0;
    }
    const int points = percent * 100;
    const std::string rules = "nft -f - <<'EOF'\n"
                              "table inet testnet {\n"
                              "    chain to_devices {\n"
                              "        type filter hook input priority 0; policy accept;\n"
                              "        udp dport 5000 numgen random mod 10000 < " +
                              std::to_string(points) +
                              " drop\n"
                              "    }\n"
                              "    chain from_devices {\n"
                              "        type filter hook output priority 0; policy accept;\n"
                              "        udp sport 5000 numgen random mod 10000 < " +
                              std::to_string(points) +
                              " drop\n"
                              "    }\n"
                              "}\nEOF\n";
    return std::system(rules.c_str()) == 0;
}

// apply --json of the port plan on a fresh 1000 plant: changed as the state
// shows it, and every failure honest (a controller reported failed whose
// block the simulator holds says that it may hold it).
FleetRow MeasureLossyApply(int percent, double lossless, const std::string& folder) {
    constexpr int kPlant = 1000;
    FleetRow row;
    row.work = "apply 1000 rows, " + std::to_string(percent) + " % loss each way";
    row.plant = kPlant;
    const std::vector<std::string> cpuIds = PlantCpuIds(kPlant);
    std::vector<size_t> all(cpuIds.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const std::string plan = WritePortPlan(cpuIds, all, folder + "/plan-all-1000.csv");
    CSimProcess sim;
    std::string error;
    if (sim.Start(PlantOptions(kPlant, "0"), error) != 0) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return row;
    }
    const std::vector<CBlockValues> before = StateBlocks(sim);
    if (!SetLoss(percent)) {
        std::fprintf(stderr, "cli_bench: the loss rules were refused\n");
        return row;
    }
    const ProgramRun run =
        RunCorvian(Command({"apply", plan, "--yes", "--json", "--user", "admin"}), folder);
    SetLoss(0);
    row = TimeRow(row.work, kPlant, run, lossless);
    const AppliedState state = CheckApplied(sim, before, all);
    const json document = json::parse(run.out, nullptr, false);
    size_t reportedChanged = 0, lying = 0, failedHolding = 0;
    if (document.is_object() && document.contains("controllers")) {
        std::unordered_map<std::string, size_t> index;
        for (size_t i = 0; i < cpuIds.size(); ++i)
            index.emplace(cpuIds[i], i);
        for (const json& controller : document["controllers"]) {
            const auto at = index.find(controller["cpuId"].value("text", std::string()));
            const bool holds = at != index.end() && state.holders.contains(at->second);
            const std::string outcome = controller.value("outcome", std::string());
            if (outcome == "changed") {
                ++reportedChanged;
                lying += holds ? 0 : 1;
            } else if (holds) {
                ++failedHolding;
                const std::string why = controller["error"].is_string()
                                            ? controller["error"].get<std::string>()
                                            : std::string();
                lying += why.find("may hold") == std::string::npos ? 1 : 0;
            }
        }
    }
    row.result = std::to_string(state.holding) + " changed, " + std::to_string(reportedChanged) +
                 " reported, " + std::to_string(state.wrong) + " half-written or stray, " +
                 std::to_string(lying) + " reported wrongly";
    const bool honest = state.wrong == 0 && lying == 0 && reportedChanged == state.holding;
    if (percent <= 10) {
        row.resultMet = honest && state.holding == all.size() && run.exitCode == 0;
        row.targetRatio = 3.0;
        row.target = "every row changed, <= 3 x lossless apply";
    } else {
        row.resultMet = honest && state.holding * 100 >= all.size() * 99;
        row.target = ">= 99 % changed, the rest failed honestly, none half-written";
    }
    (void)failedHolding;
    Note(row, run.exitCode);
    sim.Stop();
    return row;
}

// Search, set, export and apply on one plant, each against its search.
void MeasureFleet(int plant, const std::string& folder, std::vector<FleetRow>& rows,
                  double& losslessApply) {
    const std::vector<std::string> cpuIds = PlantCpuIds(plant);
    if (cpuIds.size() != static_cast<size_t>(plant))
        return;
    CSimProcess sim;
    std::string error;
    if (sim.Start(PlantOptions(plant, "0"), error) != 0) {
        std::fprintf(stderr, "cli_bench: %s\n", error.c_str());
        return;
    }
    std::printf("commands on a plant of %d controllers:\n", plant);
    const std::vector<CBlockValues> before = StateBlocks(sim);
    const ProgramRun search = RunCorvian(Command({"search", "--csv"}), folder);
    const double base = search.seconds;
    std::printf("  full search: exit %d, listed %zu, %.2f s\n", search.exitCode,
                ListedCpuIds(search.out), base);
    const bool small = plant < kLargestPlant;
    const size_t named = small ? 1000 : 10000;
    const std::vector<size_t> chosen = Spread(cpuIds.size(), named);

    if (small) {
        // One controller near the end of the search's order.
        const size_t one = chosen.back();
        const ProgramRun set =
            RunCorvian(Command({"set", cpuIds[one], "tcp.port=8011", "--user", "admin"}), folder);
        FleetRow row = TimeRow("set one controller", plant, set, base);
        const std::vector<CBlockValues> after = StateBlocks(sim);
        const bool held = after.size() == before.size() &&
                          after[one].Get("tcp.port") == std::optional<std::string>("8011");
        row.result = held ? "the block holds it" : "NOT in the block";
        row.resultMet = held && set.exitCode == 0;
        row.targetRatio = 0.15;
        row.target = "<= 0.15 x search";
        rows.push_back(row);
        Note(row, set.exitCode);
    } else {
        const ProgramRun listed = RunCorvian(Command({"search", "--json"}), folder);
        FleetRow row = TimeRow("search --json", plant, listed, base);
        const json document = json::parse(listed.out, nullptr, false);
        const size_t count = document.is_array() ? document.size() : 0;
        row.result = std::to_string(count) + " listed";
        row.resultMet = count == static_cast<size_t>(plant) && listed.exitCode == 0;
        row.rssTargetMb = 60.0;
        row.target = "peak RSS < 60 MB";
        rows.push_back(row);
        Note(row, listed.exitCode);
    }

    const std::vector<CBlockValues> current = StateBlocks(sim);
    std::vector<std::string> exportArgs = {"export", "--user", "admin"};
    for (const size_t i : chosen)
        exportArgs.push_back(cpuIds[i]);
    const ProgramRun exportNamed = RunCorvian(Command(exportArgs), folder);
    {
        FleetRow row =
            TimeRow("export " + std::to_string(named) + " named", plant, exportNamed, base);
        const long good = CheckExported(exportNamed.out, cpuIds, current);
        row.result = std::to_string(good) + " rows as the state holds them";
        row.resultMet = good == static_cast<long>(named) && exportNamed.exitCode == 0;
        row.targetRatio = small ? 0.5 : 3.0;
        row.target = small ? "<= 0.5 x search" : "<= 3 x search";
        rows.push_back(row);
        Note(row, exportNamed.exitCode);
    }
    if (!small) {
        const ProgramRun exportAll = RunCorvian(Command({"export", "--user", "admin"}), folder);
        FleetRow row = TimeRow("export all", plant, exportAll, base);
        const long good = CheckExported(exportAll.out, cpuIds, current);
        row.result = std::to_string(good) + " rows as the state holds them";
        row.resultMet = good == plant && exportAll.exitCode == 0;
        row.targetRatio = 5.0;
        row.target = "<= 5 x search";
        rows.push_back(row);
        Note(row, exportAll.exitCode);
    }

    const std::string plan = WritePortPlan(cpuIds, chosen, folder + "/plan.csv");
    const ProgramRun apply =
        RunCorvian(Command({"apply", plan, "--yes", "--user", "admin"}), folder);
    FleetRow row = TimeRow("apply " + std::to_string(named) + " rows", plant, apply, base);
    const AppliedState state = CheckApplied(sim, current, chosen);
    row.result = std::to_string(state.holding) + " changed in the state, " +
                 std::to_string(state.wrong) + " other changes";
    row.resultMet = state.holding == named && state.wrong == 0 && apply.exitCode == 0;
    row.targetRatio = small ? 0.5 : 3.0;
    row.target = small ? "<= 0.5 x search" : "<= 3 x search";
    rows.push_back(row);
    Note(row, apply.exitCode);
    if (small)
        losslessApply = apply.seconds;
    sim.Stop();
}

bool PrintFleet(const std::vector<FleetRow>& rows) {
    bool met = true;
    std::printf("\n%-38s %6s %9s %9s %9s  %-60s %s\n", "corvian", "plant", "time", "ratio",
                "peak RSS", "target", "");
    for (const FleetRow& row : rows) {
        std::printf("%-38s %6d %7.2f s %7.2f x %6.1f MB  %-60s %s\n", row.work.c_str(), row.plant,
                    row.seconds, row.Ratio(), row.peakRssMb, row.target.c_str(),
                    row.Met() ? "met" : "NOT met");
        std::printf("%-38s %6s   (%s)\n", "", "", row.result.c_str());
        met = met && row.Met();
    }
    std::printf("(ratio: to the full search of the same plant in the same run; for the loss "
                "rows, to the lossless apply of 1000 rows)\n");
    return met;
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

bool PrintSummary(const std::vector<SearchRow>& searches) {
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
    std::printf("(all listed = runs that listed every controller; last reply = of the first "
                "broadcast, from corvian's start, slowest run)\n");
    std::printf("targets (every controller listed in every run, peak RSS < 200 MB at 65,535): "
                "%s\n",
                met ? "met" : "NOT met");
    return met;
}

} // namespace

int Bench(int argc, char** argv) {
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
    bool fleet = true;
    std::vector<int> searchSizes = {1000, 10000, kLargestPlant};
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-fleet")
            fleet = false;
        if (i + 1 >= argc)
            continue;
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--search-sizes")
            searchSizes = ParseSizes(argv[i + 1]);
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "corvian-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("cli_bench: mkdtemp");
        return 1;
    }
    const std::string folder = pattern;

    std::printf("corvian on the command line: search (three broadcasts), %d runs per size\n", runs);
    std::vector<SearchRow> searches;
    searches.reserve(searchSizes.size());
    for (const int devices : searchSizes)
        searches.push_back(MeasureSearch(devices, runs, folder));
    std::vector<FleetRow> rows;
    if (fleet) {
        double lossless = 0.0;
        MeasureFleet(1000, folder, rows, lossless);
        MeasureFleet(kLargestPlant, folder, rows, lossless);
        std::printf("apply on a lossy network:\n");
        rows.push_back(MeasureLossyApply(10, lossless, folder));
        rows.push_back(MeasureLossyApply(30, lossless, folder));
    }
    bool met = PrintSummary(searches);
    if (fleet)
        met = PrintFleet(rows) && met;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return met ? 0 : 1;
}

int main(int argc, char** argv) {
    try {
        return Bench(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cli_bench: %s\n", failure.what());
        return 1;
    }
}
