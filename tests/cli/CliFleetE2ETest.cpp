// corvian on many controllers at once against corvian-sim: a network that
// loses datagrams never makes it report a controller wrongly, a search for
// named controllers ends early yet finds one that answers only the third
// broadcast, work done while the search goes on logs in once per
// controller, and Ctrl-C ends a search or an export at once, the export
// leaving a valid plan of what it read.

#include "CorvianRun.h"
#include "FaultInjector.h"
#include "Fields.h"
#include "Hex.h"
#include "Plan.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "fleet-pass";

// The drop rules of scripts/testnet --loss, in the test's own namespace.
bool SetLoss(int percent) {
    if (percent == 0) {
        const int removed = std::system("nft delete table inet testnet 2>/dev/null");
        return removed == 0;
    }
    const std::string points = std::to_string(percent * 100);
    const std::string rules = "nft -f - <<'EOF'\n"
                              "table inet testnet {\n"
                              "    chain to_devices {\n"
                              "        type filter hook input priority 0; policy accept;\n"
                              "        udp dport 5000 numgen random mod 10000 < " +
                              points +
                              " drop\n"
                              "    }\n"
                              "    chain from_devices {\n"
                              "        type filter hook output priority 0; policy accept;\n"
                              "        udp sport 5000 numgen random mod 10000 < " +
                              points +
                              " drop\n"
                              "    }\n"
                              "}\nEOF\n";
    return std::system(rules.c_str()) == 0;
}

class CliFleetE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        ASSERT_TRUE(m_scratch.Make("corvian-fleet"));
    }
    void TearDown() override {
        SetLoss(0);
        m_sim.Stop();
    }

    void StartPlant(std::vector<std::string> options) {
        options.insert(options.end(), {"--password", kPassword, "--quiet"});
        std::string error;
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
    }
    json Devices() {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"];
    }
    CorvianRun Run(std::vector<std::string> args,
                   std::chrono::seconds timeout = std::chrono::seconds(120)) {
        args.insert(args.begin(), {"--adapter", std::getenv("TESTNET_CLIENT")});
        args.insert(args.end(), {"--user", "admin"});
        return RunCorvian(args, {{"CORVIAN_PASSWORD", kPassword}}, m_scratch.Path(), timeout);
    }
    std::vector<std::string> CpuIds() {
        std::vector<std::string> cpuIds;
        for (const json& device : Devices())
            cpuIds.push_back(device["cpuId"].get<std::string>());
        return cpuIds;
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        return m_scratch.Write(name, text);
    }

    CScratchFolder m_scratch;
    CSimProcess m_sim;
};

CBlockValues CompactBlockOf(const json& device) {
    return CBlockValues(DecodeCompactBlock(FromHex(device["block"].get<std::string>()).value()));
}

// With 30 % of the datagrams lost each way, every controller reported
// changed holds the planned block, every one reported otherwise that holds
// it says that it may, and none holds half of it.
TEST_F(CliFleetE2ETest, ALossyNetworkNeverMakesItReportAControllerWrongly) {
    constexpr int kDevices = 150;
    StartPlant({"--devices", std::to_string(kDevices), "--family", "1"});
    const json before = Devices();
    ASSERT_EQ(before.size(), static_cast<size_t>(kDevices));
    std::string plan = "cpuId,keepalive,timeout\n";
    for (const json& device : before)
        plan += device["cpuId"].get<std::string>() + ",33,44\n";
    ASSERT_TRUE(SetLoss(30)) << "nft refused the loss rules";
    // A controller whose every search reply is lost is reported missing; the
    // others are still written.
    const CorvianRun run =
        Run({"apply", WriteFile("plan.csv", plan), "--yes", "--json", "--allow-missing"});
    SetLoss(0);
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out << run.err;
    std::map<std::string, json> reported;
    for (const json& controller : document["controllers"])
        reported[controller["cpuId"]["text"].get<std::string>()] = controller;
    const json after = Devices();
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const std::string cpuId = after[i]["cpuId"].get<std::string>();
        const CBlockValues block = CompactBlockOf(after[i]);
        const bool keepalive = block.Get("keepalive") == std::optional<std::string>("33");
        const bool timeout = block.Get("timeout") == std::optional<std::string>("44");
        EXPECT_EQ(keepalive, timeout) << cpuId << ": half of the block written";
        EXPECT_EQ(CompactBlockOf(before[i]).ChangesTo(block).size(), keepalive ? 2u : 0u)
            << cpuId << ": only the planned fields change";
        ASSERT_TRUE(reported.contains(cpuId)) << cpuId << " is not reported";
        const json& result = reported[cpuId];
        if (result["outcome"] == "changed") {
            ++changed;
            EXPECT_TRUE(keepalive) << cpuId << " reported changed, but the block is the old one";
        } else if (keepalive) {
            EXPECT_NE(result["error"].get<std::string>().find("may hold"), std::string::npos)
                << cpuId << " holds the block, reported " << result.dump();
        }
    }
    EXPECT_GT(changed, kDevices * 9 / 10) << run.err;
}

// The seed of the simulator's fault draws under which the first two replies
// are lost and the third comes through: one controller answers only the
// third broadcast.
uint32_t SeedLosingTwoReplies(double drop) {
    for (uint32_t seed = 1;; ++seed) {
        CFaultInjector faults({drop}, seed);
        if (faults.Drop() && faults.Drop() && !faults.Drop())
            return seed;
    }
}

TEST_F(CliFleetE2ETest, AnEarlyEndingSearchFindsAControllerAnsweringOnlyTheThirdBroadcast) {
    const uint32_t seed = SeedLosingTwoReplies(0.5);
    StartPlant({"--devices", "1", "--drop", "0.5", "--seed", std::to_string(seed)});
    const std::string cpuId = CpuIds().at(0);
    const CorvianRun run = Run({"export", cpuId});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n" + cpuId + ","), std::string::npos) << run.out;
    const json device = Devices()[0];
    EXPECT_EQ(device["counts"]["search"], 3) << "it ended with the broadcast it answered";
}

TEST_F(CliFleetE2ETest, WorkWhileTheSearchGoesOnLogsInOncePerController) {
    constexpr int kDevices = 40;
    StartPlant({"--devices", std::to_string(kDevices), "--family", "mixed"});
    const std::vector<std::string> cpuIds = CpuIds();
    // One name that never answers keeps the search going to its end, while
    // the others are read as they answer each of its broadcasts.
    std::vector<std::string> args = {"export"};
    for (const std::string& cpuId : cpuIds)
        args.push_back(cpuId);
    args.push_back("NO-SUCH-CONTROLLER");
    const CorvianRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("NO-SUCH-CONTROLLER: no such controller answered the search"),
              std::string::npos)
        << run.err;
    std::vector<PlanRow> rows;
    std::string error;
    EXPECT_EQ(ReadPlanText(run.out, "export", rows, error), 0) << error;
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDevices)) << run.out;
    for (int i = 0; i < kDevices; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i)].cpuId.given, cpuIds[static_cast<size_t>(i)])
            << "in the order named";
    for (const json& device : Devices()) {
        EXPECT_GT(device["counts"]["search"].get<int>(), 1) << "the search went on";
        EXPECT_EQ(device["counts"]["login"], 1) << device["cpuId"];
    }
}

TEST_F(CliFleetE2ETest, CtrlCEndsASearchAtOnce) {
    StartPlant({"--devices", "20"});
    const std::string last = CpuIds().back();
    // 100 rounds would take 100 s.
    const std::string command = std::string(CORVIAN_PROGRAM) + " --adapter " +
                                std::getenv("TESTNET_CLIENT") +
                                " search --rounds 100 --csv & sleep 1; kill -INT $!; wait $!";
    const Clock::time_point start = Clock::now();
    const CorvianRun run =
        RunProgram("/bin/sh", {"-c", command}, {}, m_scratch.Path(), std::chrono::seconds(120));
    const auto took = Clock::now() - start;
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_LT(took, std::chrono::seconds(50));
    EXPECT_NE(run.out.find(last), std::string::npos) << "those listed are printed";
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
}

TEST_F(CliFleetE2ETest, AnInterruptedExportLeavesAValidPlanOfWhatItRead) {
    constexpr int kDevices = 1000;
    StartPlant({"--devices", std::to_string(kDevices), "--family", "0"});
    const std::string third = CpuIds().at(2);
    for (const char* format : {"--csv", "--json"}) {
        // One controller at a time, so that the run is still reading when
        // Ctrl-C comes after its first rows.
        const CorvianRun run = RunCorvianInterrupted(
            {"--adapter", std::getenv("TESTNET_CLIENT"), "export", format, "--parallel", "1",
             "--user", "admin"},
            {{"CORVIAN_PASSWORD", kPassword}}, m_scratch.Path(), third, std::chrono::seconds(120));
        EXPECT_EQ(run.exitCode, 130) << run.err;
        EXPECT_NE(run.err.find("interrupted: the plan written holds the controllers read"),
                  std::string::npos)
            << run.err;
        std::vector<PlanRow> rows;
        std::string error;
        EXPECT_EQ(ReadPlanText(run.out, std::string("export") + format, rows, error), 0)
            << error << run.out.substr(0, 500);
        EXPECT_GE(rows.size(), 3u);
        EXPECT_LT(rows.size(), static_cast<size_t>(kDevices)) << "interrupted before the end";
    }
}

TEST_F(CliFleetE2ETest, NothingStartsAfterTheDeadline) {
    constexpr int kDevices = 5;
    StartPlant({"--devices", std::to_string(kDevices), "--family", "1"});
    const json before = Devices();
    std::string plan = "cpuId,keepalive\n";
    for (const json& device : before)
        plan += device["cpuId"].get<std::string>() + ",33\n";
    // The search alone outlasts a millisecond.
    const CorvianRun run =
        Run({"apply", WriteFile("plan.csv", plan), "--yes", "--json", "--deadline", "0.001"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out;
    ASSERT_EQ(document["controllers"].size(), static_cast<size_t>(kDevices));
    for (const json& controller : document["controllers"]) {
        EXPECT_EQ(controller["outcome"], "failed");
        EXPECT_EQ(controller["error"], "not started: the deadline passed");
    }
    const json after = Devices();
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_EQ(after[i]["block"], before[i]["block"]);
        EXPECT_EQ(after[i]["counts"]["login"], 0);
    }
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, 1000);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
