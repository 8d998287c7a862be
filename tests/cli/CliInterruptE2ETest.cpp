// Ctrl-C during an apply of 1,000 simulated controllers: the controller in
// work is finished, the summary so far is printed, the exit status is 130,
// and every controller is either fully written or untouched.

#include "CorvianRun.h"
#include "Fields.h"
#include "Hex.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using nlohmann::json;

constexpr int kDevices = 1000;
constexpr const char* kPassword = "fleet-pass";

TEST(CliInterruptE2ETest, CtrlCFinishesTheControllerInWorkAndPrintsTheSummary) {
    CORVIAN_REQUIRE_TEST_NETWORK();
    std::string folder = (std::filesystem::temp_directory_path() / "corvian-int-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    CSimProcess sim;
    std::string error;
    ASSERT_EQ(sim.Start({"--devices", std::to_string(kDevices), "--family", "1", "--password",
                         kPassword, "--quiet"},
                        error),
              0)
        << error;
    ASSERT_TRUE(sim.RefreshState());
    const json before = sim.State()["devices"];
    ASSERT_EQ(before.size(), static_cast<size_t>(kDevices));

    // Every controller to a new address of its own, a gateway of none and a keep-alive.
    std::string plan = "cpuId,ip,gateway,keepalive\n";
    for (int i = 0; i < kDevices; ++i)
        plan += before[i]["cpuId"].get<std::string>() + ",10.1." + std::to_string(i / 200) + "." +
                std::to_string(i % 200 + 1) + ",0.0.0.0,30\n";
    const std::string planPath = folder + "/plan.csv";
    std::ofstream(planPath) << plan;

    // Interrupted once a few controllers are done.
    const CorvianRun run = RunCorvianInterrupted({"apply", planPath, "--yes", "--user", "admin"},
                                                 {{"CORVIAN_PASSWORD", kPassword}}, folder,
                                                 "changed  ", std::chrono::seconds(120));
    EXPECT_EQ(run.exitCode, 130) << run.err << run.out.substr(0, 2000);
    std::smatch summary;
    const std::regex pattern(
        "summary: ([0-9]+) changed, 0 already right, 0 failed, 0 missing; interrupted");
    ASSERT_TRUE(std::regex_search(run.out, summary, pattern))
        << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    const int changed = std::stoi(summary[1]);
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, kDevices) << "interrupted before the end";

    ASSERT_TRUE(sim.RefreshState());
    const json after = sim.State()["devices"];
    int written = 0;
    for (int i = 0; i < kDevices; ++i) {
        const auto bytes = FromHex(after[i]["block"].get<std::string>()).value();
        const CBlockValues block(DecodeCompactBlock(bytes));
        if (after[i]["block"] == before[i]["block"])
            continue;
        ++written;
        // Fully written: every planned field, in one block.
        EXPECT_EQ(block.Get("ip"),
                  "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1))
            << i;
        EXPECT_EQ(block.Get("gateway"), "0.0.0.0") << i;
        EXPECT_EQ(block.Get("keepalive"), "30") << i;
        EXPECT_EQ(after[i]["loggedIn"].size(), 0u) << "logged out: " << i;
    }
    EXPECT_EQ(written, changed) << "the summary counts every controller written";
    std::filesystem::remove_all(folder);
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
