// corvian reboot --wait and --deadline against corvian-sim inside the
// private test network: a reboot that returns only once the controller
// answers again, and a deadline after which nothing new starts.

#include "CorvianRun.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 3;
constexpr const char* kPassword = "w8-for-it";

class CliRebootWaitE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        ASSERT_TRUE(m_scratch.Make("corvian-wait"));
        m_passwordFile = WriteFile("password", std::string(kPassword) + "\n");
        chmod(m_passwordFile.c_str(), 0600);
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        return m_scratch.Write(name, text);
    }

    void StartPlant(std::vector<std::string> options, const json& plant) {
        const std::string config = WriteFile("plant.json", plant.dump());
        options.insert(options.end(), {"--config", config, "--quiet"});
        std::string error;
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
        ASSERT_TRUE(m_sim.RefreshState());
        m_before = m_sim.State()["devices"];
    }

    static json Plant() {
        json plant = json::array();
        for (int i = 0; i < kDevices; ++i)
            plant.push_back({{"family", 0}, {"user", "admin"}, {"password", kPassword}});
        return plant;
    }

    std::string CpuId(int device) const { return m_before[device]["cpuId"].get<std::string>(); }

    std::vector<std::string> LoginArgs(std::vector<std::string> args) const {
        args.insert(args.end(), {"--user", "admin", "--password-file", m_passwordFile});
        return args;
    }

    CorvianRun Run(const std::vector<std::string>& args) {
        return RunCorvian(args, {}, m_scratch.Path());
    }

    json Devices() {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"];
    }

    CScratchFolder m_scratch;
    std::string m_passwordFile;
    CSimProcess m_sim;
    json m_before;
};

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(CliRebootWaitE2ETest, WaitReturnsOnceTheControllerAnswersAgain) {
    StartPlant({"--reboot-silence", "4000"}, Plant());
    const auto start = Clock::now();
    const CorvianRun reboot = Run(LoginArgs({"reboot", CpuId(1), "--wait"}));
    const double took = SecondsSince(start);
    ASSERT_EQ(reboot.exitCode, 0) << reboot.out << reboot.err;
    EXPECT_GE(took, 3.9) << "returned inside the silence";
    EXPECT_NE(reboot.out.find(": rebooting\n"), std::string::npos) << reboot.out;
    EXPECT_NE(reboot.out.find(CpuId(1) + ", "), std::string::npos) << reboot.out;
    EXPECT_NE(reboot.out.find("answers the search again after "), std::string::npos) << reboot.out;
    EXPECT_EQ(Devices()[1]["counts"]["logoutReset"],
              m_before[1]["counts"]["logoutReset"].get<int>() + 1);

    // Right after it, a search lists the controller.
    const CorvianRun search = Run({"search", "--json", "--rounds", "1"});
    ASSERT_EQ(search.exitCode, 0) << search.err;
    bool listed = false;
    for (const json& device : json::parse(search.out))
        listed = listed || device["cpuId"]["text"] == CpuId(1);
    EXPECT_TRUE(listed) << search.out;
}

TEST_F(CliRebootWaitE2ETest, WaitGivesUpAtItsTimeOut) {
    StartPlant({"--reboot-silence", "20000"}, Plant());
    const auto start = Clock::now();
    const CorvianRun reboot =
        Run(LoginArgs({"reboot", CpuId(0), "--wait", "--wait-timeout", "2.5"}));
    const double took = SecondsSince(start);
    EXPECT_EQ(reboot.exitCode, 1) << reboot.out << reboot.err;
    EXPECT_NE(reboot.err.find("corvian: " + CpuId(0) +
                              " did not answer the search within 2.5 s after the reboot"),
              std::string::npos)
        << reboot.err;
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 15.0) << "waited for the silence instead of its time-out";
}

TEST_F(CliRebootWaitE2ETest, WithoutWaitTheRebootReturnsAtOnce) {
    StartPlant({"--reboot-silence", "20000"}, Plant());
    const auto start = Clock::now();
    const CorvianRun reboot = Run(LoginArgs({"reboot", CpuId(2)}));
    EXPECT_EQ(reboot.exitCode, 0) << reboot.err;
    EXPECT_LT(SecondsSince(start), 15.0);
    EXPECT_EQ(reboot.out.find("answers the search again"), std::string::npos);
}

TEST_F(CliRebootWaitE2ETest, BadSecondsAreRefusedBeforeAnySend) {
    StartPlant({}, Plant());
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(0) + ",10.0.3.1,0.0.0.0\n");
    const std::vector<std::vector<std::string>> cases = {
        {"apply", plan, "--yes", "--deadline", "0"},
        {"apply", plan, "--yes", "--deadline", "-1"},
        {"apply", plan, "--yes", "--deadline", "soon"},
        {"apply", plan, "--yes", "--deadline", "inf"},
        {"apply", plan, "--yes", "--deadline", "nan"},
        {"set", CpuId(0), "ip=10.0.3.1", "--deadline", "0"},
        {"reboot", CpuId(0), "--wait", "--wait-timeout", "0"},
        {"reboot", CpuId(0), "--wait-timeout", "5"}, // only with --wait
    };
    for (const auto& args : cases) {
        const CorvianRun run = Run(LoginArgs(args));
        EXPECT_EQ(run.exitCode, 2) << args[args.size() - 1] << "\n" << run.err;
    }
    const json after = Devices();
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_EQ(after[i]["block"], m_before[i]["block"]);
        EXPECT_EQ(after[i]["counts"]["login"], m_before[i]["counts"]["login"]);
    }
}

TEST_F(CliRebootWaitE2ETest, PastTheDeadlineNoControllerStarts) {
    // Replies 0.3 s late: no search, even one that ends at its first answer,
    // is over within the deadline's millisecond.
    StartPlant({"--delay", "300"}, Plant());
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(0) + ",10.0.3.1,0.0.0.0\n" + CpuId(1) +
                                  ",10.0.3.2,0.0.0.0\n");
    const CorvianRun apply =
        Run(LoginArgs({"apply", plan, "--yes", "--json", "--rounds", "1", "--deadline", "0.001"}));
    EXPECT_EQ(apply.exitCode, 1) << apply.err;
    const json result = json::parse(apply.out);
    ASSERT_EQ(result["controllers"].size(), 2u) << apply.out;
    for (const json& entry : result["controllers"]) {
        EXPECT_EQ(entry["outcome"], "failed");
        EXPECT_EQ(entry["error"], "not started: the deadline passed");
    }
    const CorvianRun set = Run(LoginArgs(
        {"set", CpuId(2), "ip=10.0.3.3", "gateway=0.0.0.0", "--deadline", "0.001", "--json"}));
    EXPECT_EQ(set.exitCode, 1) << set.err;
    EXPECT_NE(set.err.find("not started: the deadline passed"), std::string::npos) << set.err;
    EXPECT_EQ(json::parse(set.out)["controllers"][0]["outcome"], "failed") << set.out;

    const json after = Devices();
    for (int i = 0; i < kDevices; ++i) {
        EXPECT_EQ(after[i]["block"], m_before[i]["block"]);
        EXPECT_EQ(after[i]["counts"]["login"], m_before[i]["counts"]["login"]) << "logged in";
    }

    // A deadline far off changes nothing.
    const CorvianRun later =
        Run(LoginArgs({"apply", plan, "--yes", "--rounds", "1", "--deadline", "600"}));
    EXPECT_EQ(later.exitCode, 0) << later.out << later.err;
}

TEST_F(CliRebootWaitE2ETest, AWriteUnderWayIsFinishedAndTheNextControllerNotStarted) {
    // The first planned controller answers nothing once its write goes out:
    // it starts within the first second (a search of one round), and its
    // write's sends, over three seconds, outlast the deadline, which passes
    // while the write is under way. One controller at a time, so that the
    // second waits for the first.
    json plant = Plant();
    plant[0]["silentOnWrite"] = true;
    StartPlant({}, plant);
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(0) + ",10.0.3.1,0.0.0.0\n" + CpuId(1) +
                                  ",10.0.3.2,0.0.0.0\n");
    const CorvianRun apply = Run(LoginArgs(
        {"apply", plan, "--yes", "--json", "--rounds", "1", "--parallel", "1", "--deadline", "2"}));
    EXPECT_EQ(apply.exitCode, 1) << apply.err;
    const json result = json::parse(apply.out);
    ASSERT_EQ(result["controllers"].size(), 2u) << apply.out;
    EXPECT_NE(result["controllers"][0]["error"].get<std::string>().find("no answer to the write"),
              std::string::npos)
        << "the write sent was given all its sends: " << apply.out;
    EXPECT_EQ(result["controllers"][1]["error"], "not started: the deadline passed") << apply.out;
    const json after = Devices();
    EXPECT_GT(after[0]["counts"]["silenced"], 0) << "its write went out";
    EXPECT_EQ(after[1]["block"], m_before[1]["block"]);
    EXPECT_EQ(after[1]["counts"]["login"], m_before[1]["counts"]["login"]);
}

TEST_F(CliRebootWaitE2ETest, AControllerStartedBeforeTheDeadlineIsNotWrittenAfterIt) {
    // Each reply comes 0.9 s late, so the login and the read take 1.8 s at
    // the least: the deadline passes between the controller's start (after a
    // search of one round) and its write.
    StartPlant({"--delay", "900"}, Plant());
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(0) + ",10.0.3.1,0.0.0.0\n");
    const CorvianRun apply =
        Run(LoginArgs({"apply", plan, "--yes", "--json", "--rounds", "1", "--deadline", "2"}));
    EXPECT_EQ(apply.exitCode, 1) << apply.err;
    const json result = json::parse(apply.out);
    ASSERT_EQ(result["controllers"].size(), 1u) << apply.out;
    EXPECT_EQ(result["controllers"][0]["error"], "not written: the deadline passed") << apply.out;
    const json after = Devices();
    EXPECT_EQ(after[0]["block"], m_before[0]["block"]);
    EXPECT_GT(after[0]["counts"]["login"], m_before[0]["counts"]["login"]) << "never started";
    EXPECT_GT(after[0]["counts"]["logoutReset"], m_before[0]["counts"]["logoutReset"])
        << "left logged in";
}

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
