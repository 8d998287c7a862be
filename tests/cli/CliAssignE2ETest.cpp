// A plant fresh from the factory: controllers of both families all at one
// address, found by corvian search, given addresses from a range by corvian
// assign, and written by apply. Runs inside the private test network against
// corvian-sim.

#include "CorvianRun.h"
#include "Fields.h"
#include "Hex.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

using nlohmann::json;

constexpr int kDevices = 20;
constexpr const char* kPassword = "s3cret";
constexpr const char* kGateway = "10.40.0.1";

// Twenty controllers at the test network's first device address, families
// alternating, their MACs in an order neither their places nor their CPU
// IDs follow.
json FreshPlant() {
    const std::string shared = std::getenv("TESTNET_DEVICE_FIRST");
    json plant = json::array();
    for (int i = 0; i < kDevices; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02-43-56-7A-%02X-01", (i * 7) % kDevices + 1);
        plant.push_back({{"address", shared},
                         {"family", i % 2},
                         {"mac", mac},
                         {"user", "admin"},
                         {"password", kPassword}});
    }
    return plant;
}

std::string BlockIp(const json& device) {
    const auto bytes = FromHex(device["block"].get<std::string>()).value();
    const CBlockValues values = device["family"] == 0 ? CBlockValues(DecodeFullBlock(bytes))
                                                      : CBlockValues(DecodeCompactBlock(bytes));
    return values.Get("ip").value_or("");
}

// The console block of the README's section on a plant fresh from the
// factory: each command with the lines it prints.
struct ConsoleStep {
    std::string command;
    std::vector<std::string> output;
};

std::vector<ConsoleStep> FreshPlantSteps() {
    std::ifstream file(CORVIAN_SOURCE_DIR "/README.md", std::ios::binary);
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    const size_t from = readme.find("## Commissioning a plant fresh from the factory");
    const size_t to = readme.find("\n## ", from + 1);
    std::istringstream section(readme.substr(from, to - from));
    std::vector<ConsoleStep> steps;
    bool console = false;
    for (std::string line; std::getline(section, line);) {
        if (line.starts_with("```"))
            console = line == "```console";
        else if (console && line.starts_with("$ "))
            steps.push_back({line.substr(2), {}});
        else if (console && !steps.empty() && line != "...")
            steps.back().output.push_back(line);
    }
    return steps;
}

class CliAssignE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        ASSERT_TRUE(m_scratch.Make("corvian-assign"));
        m_passwordFile = WriteFile("password", std::string(kPassword) + "\n");
        chmod(m_passwordFile.c_str(), 0600);
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        return m_scratch.Write(name, text);
    }

    void StartPlant(const json& plant) {
        std::string error;
        ASSERT_EQ(
            m_sim.Start({"--config", WriteFile("plant.json", plant.dump()), "--quiet"}, error), 0)
            << error;
    }

    json Devices() {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"];
    }

    CorvianRun Run(std::vector<std::string> args, bool login = true) {
        // One search round: the test network loses nothing.
        args.insert(args.end(), {"--adapter", std::getenv("TESTNET_CLIENT"), "--rounds", "1"});
        if (login)
            args.insert(args.end(), {"--user", "admin", "--password-file", m_passwordFile});
        return RunCorvian(args, {}, m_scratch.Path());
    }

    // assign, its plan kept in a file, then apply --yes of that plan.
    CorvianRun AssignAndApply(const std::string& name) {
        const CorvianRun assign = Run({"assign", "10.40.0.10-10.40.0.40", "--mask", "255.255.255.0",
                                       "--gateway", kGateway, "--order", "mac"});
        EXPECT_EQ(assign.exitCode, 0) << assign.err;
        m_plans.push_back(assign.out);
        return Run({"apply", WriteFile(name, assign.out), "--yes"});
    }

    CScratchFolder m_scratch;
    std::string m_passwordFile;
    CSimProcess m_sim;
    std::vector<std::string> m_plans;
};

} // namespace

TEST_F(CliAssignE2ETest, TwentyControllersAtOneAddressGetTwentyAddressesInMacOrder) {
    StartPlant(FreshPlant());
    const std::string shared = std::getenv("TESTNET_DEVICE_FIRST");

    // The search lists every one, marks the shared address and says so.
    const CorvianRun search = Run({"search"}, false);
    ASSERT_EQ(search.exitCode, 0) << search.err;
    EXPECT_EQ(std::ranges::count(search.out, '*'), kDevices) << search.out;
    EXPECT_NE(search.err.find("20 controllers share " + shared + "\n"), std::string::npos)
        << search.err;
    const CorvianRun listed = Run({"search", "--json"}, false);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const json rows = json::parse(listed.out);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kDevices));
    for (const json& row : rows)
        EXPECT_EQ(row["sharedAddress"], true);

    const CorvianRun first = AssignAndApply("plan.csv");
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("summary: 20 changed"), std::string::npos) << first.out;

    // Twenty addresses of the range, all different, none the gateway, given
    // in the order of the MACs.
    json devices = Devices();
    std::vector<std::pair<std::string, std::string>> byMac;
    std::set<std::string> ips;
    for (const json& device : devices) {
        const std::string ip = BlockIp(device);
        byMac.emplace_back(device["mac"].get<std::string>(), ip);
        ips.insert(ip);
        EXPECT_NE(ip, kGateway);
        EXPECT_EQ(device["address"], shared) << "the simulator's own address stays";
    }
    EXPECT_EQ(ips.size(), static_cast<size_t>(kDevices)) << "every one its own";
    std::ranges::sort(byMac);
    for (int i = 0; i < kDevices; ++i)
        EXPECT_EQ(byMac[static_cast<size_t>(i)].second, "10.40.0." + std::to_string(10 + i))
            << byMac[static_cast<size_t>(i)].first;

    // Again: each keeps the address it now holds, and nothing changes.
    const CorvianRun second = AssignAndApply("again.csv");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("summary: 0 changed, 20 already right"), std::string::npos)
        << second.out;
    EXPECT_EQ(m_plans[1], m_plans[0]);
    const json after = Devices();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i]["block"], devices[i]["block"]);
}

TEST_F(CliAssignE2ETest, ARangeTooSmallIsRefusedBeforeAnyLogin) {
    StartPlant(FreshPlant());
    const CorvianRun run = Run({"assign", "10.40.0.10-10.40.0.20", "--mask", "255.255.255.0",
                                "--gateway", "10.40.0.15", "--json"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("has 10 free addresses for 20 controllers"), std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    for (const json& device : Devices())
        EXPECT_EQ(device["counts"]["login"], 0);
}

TEST_F(CliAssignE2ETest, FromSearchPlansWithoutALoginAndNamedControllersAloneArePlanned) {
    json plant = FreshPlant();
    plant.erase(plant.begin() + 4, plant.end());
    // The fourth answers from an address of its own, which lies in the range.
    plant[3]["address"] = "198.18.1.2";
    StartPlant(plant);
    const json before = Devices();

    const CorvianRun search = Run({"search", "--json"}, false);
    ASSERT_EQ(search.exitCode, 0) << search.err;
    for (const json& row : json::parse(search.out))
        EXPECT_EQ(row["sharedAddress"], row["ip"] != "198.18.1.2") << row.dump();
    EXPECT_NE(search.err.find("3 controllers share 198.18.1.1"), std::string::npos) << search.err;

    // Three named, out of order, and planned in the order of their CPU IDs;
    // the fourth is not assigned, so its address is skipped.
    const CorvianRun run = Run({"assign", "198.18.1.1-198.18.1.20", "--mask", "255.255.255.0",
                                "--from-search", "--order", "cpu-id", "--json", before[2]["cpuId"],
                                before[0]["cpuId"], before[1]["cpuId"]},
                               false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json plan = json::parse(run.out)["controllers"];
    ASSERT_EQ(plan.size(), 3u);
    std::vector<std::string> cpuIds = {before[0]["cpuId"], before[1]["cpuId"], before[2]["cpuId"]};
    std::ranges::sort(cpuIds);
    const char* expected[] = {"198.18.1.1", "198.18.1.3", "198.18.1.4"};
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i]["cpuId"], cpuIds[i]);
        EXPECT_EQ(plan[i]["ip"], expected[i]);
        EXPECT_EQ(plan[i]["mask"], "255.255.255.0");
        // The family's default gateway lies outside the new subnet.
        EXPECT_EQ(plan[i]["gateway"], "0.0.0.0");
    }
    EXPECT_NE(run.err.find("skipped 198.18.1.2"), std::string::npos) << run.err;
    for (const json& device : Devices())
        EXPECT_EQ(device["counts"]["login"], 0) << "--from-search logs in to none";
}

TEST_F(CliAssignE2ETest, TheReadmeWorksAsPastedOnAPlantAtOneAddress) {
    std::string error;
    ASSERT_EQ(
        m_sim.Start({"--devices", "4", "--family", "mixed", "--same-address", "--quiet"}, error), 0)
        << error;
    WriteFile("pw.txt", "admin\n");
    const std::vector<ConsoleStep> steps = FreshPlantSteps();
    ASSERT_GE(steps.size(), 6u);
    const std::string bin = std::filesystem::path(CORVIAN_PROGRAM).parent_path().string();
    for (const ConsoleStep& step : steps) {
        const CorvianRun run = RunProgram("/bin/sh", {"-c", "{ " + step.command + "\n} 2>&1"},
                                          {{"PATH", bin + ":" + std::getenv("PATH")}},
                                          m_scratch.Path(), std::chrono::seconds(60));
        EXPECT_EQ(run.exitCode, 0) << step.command << "\n" << run.out;
        for (const std::string& line : step.output)
            EXPECT_NE(run.out.find(line), std::string::npos)
                << step.command << "\nmissing: " << line << "\nin:\n"
                << run.out;
    }
    for (const json& device : Devices())
        EXPECT_TRUE(BlockIp(device).starts_with("10.40.0.")) << device["cpuId"];
}
