// corvian's search at the size of the largest plant, and its rounds, against
// corvian-sim inside a private test network of 65,535 device addresses: the
// program re-executes itself under scripts/testnet.

#include "CorvianRun.h"
#include "Hex.h"
#include "Ipv4.h"
#include "PlantSetup.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLargestPlant = 65535;

// One listed row of `search --csv`: index, name, name_hex, ip, mac, cpu_id,
// cpu_id_hex, family. The simulator's texts hold no commas or quotes.
struct Row {
    std::string name, ip, mac, cpuId, family;
};

std::vector<Row> CsvRows(const std::string& csv) {
    std::vector<Row> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');)
            cells.push_back(cell);
        if (cells.size() == 8)
            rows.push_back({cells[1], cells[3], cells[4], cells[5], cells[7]});
    }
    return rows;
}

// The controllers the simulator plays with these options, as it makes them.
std::vector<CController> PlantOf(const std::vector<std::string>& arguments) {
    std::vector<std::string_view> views(arguments.begin(), arguments.end());
    SimOptions options;
    std::string error;
    EXPECT_EQ(ParseSimOptions(views, options, error), 0) << error;
    const TestNetworkEnvironment environment{std::getenv("TESTNET_DEVICE_FIRST"),
                                             std::getenv("TESTNET_DEVICE_COUNT")};
    std::vector<CController> controllers;
    EXPECT_EQ(MakeControllers(options, environment, controllers, error), 0) << error;
    return controllers;
}

class CliScaleE2ETest : public testing::Test {
protected:
    void SetUp() override { CORVIAN_REQUIRE_TEST_NETWORK(); }

    void StartPlant(const std::vector<std::string>& options) {
        std::string error;
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
    }
    uint64_t Searches() {
        EXPECT_TRUE(m_sim.RefreshState(10s));
        return m_sim.State()["counts"]["search"].get<uint64_t>();
    }
    static CorvianRun Search(std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"--adapter", std::getenv("TESTNET_CLIENT"), "search",
                                         "--csv"};
        args.insert(args.end(), more.begin(), more.end());
        return RunCorvian(args, {}, {}, std::chrono::seconds(120));
    }

    CSimProcess m_sim;
};

// One search, three broadcasts: every one of 65,535 controllers listed once,
// each row that controller's own texts and the address it answered from.
TEST_F(CliScaleE2ETest, ASearchOfTheLargestPlantListsEveryControllerOnce) {
    const std::vector<std::string> options = {"--devices", std::to_string(kLargestPlant),
                                              "--family", "mixed", "--quiet"};
    StartPlant(options);
    std::map<std::string, const CController*> byCpuId;
    const std::vector<CController> plant = PlantOf(options);
    ASSERT_EQ(plant.size(), static_cast<size_t>(kLargestPlant));
    for (const CController& controller : plant)
        byCpuId[controller.m_strCpuId] = &controller;

    const auto start = Clock::now();
    const CorvianRun run = Search();
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::printf("search of %d controllers: %.1f s\n", kLargestPlant, took);

    const std::vector<Row> rows = CsvRows(run.out);
    EXPECT_EQ(rows.size(), static_cast<size_t>(kLargestPlant));
    std::set<std::string> seen;
    size_t wrong = 0;
    for (const Row& row : rows) {
        ASSERT_TRUE(seen.insert(row.cpuId).second) << "listed twice: " << row.cpuId;
        const auto found = byCpuId.find(row.cpuId);
        ASSERT_NE(found, byCpuId.end()) << row.cpuId;
        const CController& controller = *found->second;
        const bool same = row.name == controller.m_strName &&
                          row.ip == FormatIpv4(controller.m_nAddress) &&
                          row.mac == FormatMacText(controller.m_mac) &&
                          row.family == (controller.m_byFamily == 0 ? "full" : "compact");
        if (!same && ++wrong <= 5)
            ADD_FAILURE() << "row of " << row.cpuId << ": " << row.name << " " << row.ip << " "
                          << row.mac << " " << row.family;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(run.err, "") << "no progress line without a terminal";
}

// N rounds are N search requests, the first at once and one a second, and
// the listing ends a second after the last.
TEST_F(CliScaleE2ETest, RoundsSendThatManySearchesAndEndASecondAfterTheLast) {
    constexpr int kDevices = 20;
    StartPlant({"--devices", std::to_string(kDevices), "--quiet"});
    for (const int rounds : {1, 4}) {
        SCOPED_TRACE(rounds);
        const uint64_t before = Searches();
        const auto start = Clock::now();
        const CorvianRun run = Search({"--rounds", std::to_string(rounds)});
        const auto took = Clock::now() - start;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(CsvRows(run.out).size(), static_cast<size_t>(kDevices));
        EXPECT_EQ(Searches() - before, static_cast<uint64_t>(rounds));
        EXPECT_GE(took, std::chrono::seconds(rounds));
        EXPECT_LT(took, std::chrono::seconds(rounds) + 5s) << "only a gross overrun fails";
    }
    for (const std::string bad : {"0", "101", "two"}) {
        const CorvianRun run = Search({"--rounds", bad});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("--rounds"), std::string::npos) << run.err;
    }
}

// On a network that loses replies, each round finds some that the earlier
// ones missed. The simulator's fault draws are seeded, so the losses are the
// same every run.
TEST_F(CliScaleE2ETest, MoreRoundsFindWhatALossyNetworkLost) {
    constexpr size_t kDevices = 500;
    StartPlant({"--devices", std::to_string(kDevices), "--drop", "0.4", "--seed", "19", "--quiet"});
    const CorvianRun once = Search({"--rounds", "1"});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const size_t foundOnce = CsvRows(once.out).size();
    EXPECT_GT(foundOnce, kDevices / 4);
    EXPECT_LT(foundOnce, kDevices) << "a round alone misses what was lost";

    const CorvianRun many = Search({"--rounds", "12"});
    ASSERT_EQ(many.exitCode, 0) << many.err;
    std::set<std::string> cpuIds;
    for (const Row& row : CsvRows(many.out))
        cpuIds.insert(row.cpuId);
    EXPECT_EQ(cpuIds.size(), kDevices) << "each controller once, none missed";
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kLargestPlant);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
