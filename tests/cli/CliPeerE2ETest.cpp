// corvian against the independent controller peer (tests/peer) instead of
// the simulator: a refused plan sends nothing but searches, and an export
// applies back without a write. The peer decodes every request itself.

#include "CorvianRun.h"
#include "TestNetwork.h"
#include "support/PeerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using nlohmann::json;

// Config() holds one CPU ID for each controller, so a larger count needs more entries there.
constexpr int kControllers = 3;
constexpr const char* kPassword = "peer-pass";
constexpr int kPageWrite = 0x20;

// The block of the first controller. Ports, keep-alives and timeouts differ from target to target
// (7001, 11 and 21 for the first, 7008, 18 and 28 for the last), so values that change places
// between targets do not go unnoticed. The MAC is the one Config() gives controller 1.
json FullBlock() {
    json targets = json::array();
    for (int i = 0; i < 8; ++i)
        targets.push_back({{"enabled", i < 2 ? 1 : 0},
                           {"type", i == 0 ? 1 : 0},
                           {"ip", "10.30.0." + std::to_string(50 + i)},
                           {"port", 7001 + i},
                           {"keepalive", 11 + i},
                           {"timeout", 21 + i}});
    return {{"ip", "10.30.0.11"},     {"mask", "255.255.255.0"},
            {"gateway", "10.30.0.1"}, {"web_enabled", 1},
            {"web_port", 8088},       {"max_clients", 2},
            {"tcp_enabled", 1},       {"tcp_port", 9001},
            {"tcp_keepalive", 45},    {"tcp_timeout", 60},
            {"udp_enabled", 1},       {"udp_port", 9101},
            {"udp_timeout", 30},      {"target_count", 6},
            {"targets", targets},     {"mac", "02-11-22-33-44-01"},
            {"protocol", 2}};
}

json CompactBlock(const std::string& ip) {
    return {{"flags", 0x02},
            {"ip", ip},
            {"mask", "255.255.255.0"},
            {"gateway", "10.30.0.1"},
            {"constant", 1},
            {"keepalive", 30},
            {"timeout", 100},
            {"socket1_flags", 0x01},
            {"socket1_port", 8500},
            {"socket2_flags", 0x03},
            {"socket2_src_port", 8601},
            {"socket2_dst_port", 8600},
            {"socket2_dst_ip", "10.30.0.2"}};
}

json Config() {
    json controllers = json::array();
    const char* ids[] = {"PEER-CLI-FULL", "PEER-CLI-Q7", "PEER-CLI-OTHER"};
    for (int i = 0; i < kControllers; ++i)
        controllers.push_back(
            {{"address", DeviceAddress(i)},
             {"name", std::string("Peer ") + std::to_string(i + 1)},
             {"cpu_id", ids[i]},
             {"mac", "02-11-22-33-44-0" + std::to_string(i + 1)},
             {"model", i == 0 ? 0 : 1},
             {"user", "admin"},
             {"password", kPassword},
             {"block", i == 0 ? FullBlock() : CompactBlock("10.30.0." + std::to_string(20 + i))}});
    return {{"controllers", controllers}};
}

class CliPeerE2ETest : public testing::Test {
protected:
    // The network check comes first, because Config() reads the device addresses from the
    // environment.
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-cli-peer-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs a string of its own
        // that can be changed.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        std::string error;
        ASSERT_TRUE(m_peer.Start(Config(), error)) << error;
    }
    void TearDown() override {
        // The log is fetched while the peer still runs. A request the peer found a problem in
        // fails the test, whatever the test itself checked.
        const json log = m_peer.Log();
        for (const auto& entry : log["requests"])
            EXPECT_TRUE(entry["problems"].empty()) << entry.dump(1);
        m_peer.Stop();
        std::filesystem::remove_all(m_folder);
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = m_folder + "/" + name;
        // The unnamed stream closes at the end of this statement, so the text is on disk before a
        // run opens the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Adds the login to every run; the password goes through the environment, not the arguments.
    CorvianRun Run(std::vector<std::string> args) {
        args.insert(args.end(), {"--user", "admin"});
        return RunCorvian(args, {{"CORVIAN_PASSWORD", kPassword}}, m_folder);
    }

    std::string m_folder;
    CPeerProcess m_peer;
};

TEST_F(CliPeerE2ETest, ARefusedPlanSendsNothingButSearches) {
    const std::string plan = WriteFile("plan.csv", "cpuId,ip,gateway\n"
                                                   "PEER-CLI-FULL,10.30.0.300,\n"
                                                   "PEER-CLI-Q7," +
                                                       DeviceAddress(2) + ",0.0.0.0\n");
    const CorvianRun run = Run({"apply", plan, "--yes"});
    ASSERT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("line 2, ip: ip=10.30.0.300: takes an IPv4 address"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("line 3, ip: the IP address " + DeviceAddress(2) +
                           " is held by Peer 3 (CPU ID PEER-CLI-OTHER)"),
              std::string::npos)
        << run.err;
    const json requests = m_peer.Log()["requests"];
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(requests.empty());
    for (const json& request : requests)
        EXPECT_EQ(request["command"], "search") << request.dump(1);
}

TEST_F(CliPeerE2ETest, AnExportAppliesBackWithoutAWrite) {
    for (const char* format : {"--csv", "--json"}) {
        const CorvianRun exported = Run({"export", format});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const std::string plan = WriteFile("export.plan", exported.out);
        const CorvianRun applied = Run({"apply", plan, "--yes"});
        ASSERT_EQ(applied.exitCode, 0) << exported.out << applied.out << applied.err;
        EXPECT_NE(applied.out.find("summary: 0 changed, 3 already right, 0 failed, 0 missing"),
                  std::string::npos)
            << exported.out << applied.out;
    }
    const json log = m_peer.Log();
    // A read sent again after its wait is the same read: one is counted per
    // login.
    size_t reads = 0;
    std::map<std::string, bool> readSinceLogin;
    for (const json& request : log["requests"]) {
        const std::string target = request.value("target", "");
        if (request["command"] == "login")
            readSinceLogin[target] = false;
        if (request["command"] != "transmit")
            continue;
        EXPECT_NE(request.value("page_command", -1), kPageWrite) << request.dump(1);
        if (!readSinceLogin[target])
            ++reads;
        readSinceLogin[target] = true;
    }
    EXPECT_EQ(reads, 4u * kControllers) << "one read each by two exports and two applies";
    for (int i = 0; i < kControllers; ++i)
        EXPECT_FALSE(log["controllers"][i]["logged_in"]) << "logged out: " << i;
}

// A controller that forges a login reply naming another CPU ID, from its
// own address and port, before its true refusal; and one that changes its
// password but never answers the change.
class CliPeerMisbehaviourE2ETest : public CliPeerE2ETest {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-cli-peer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        json controllers = json::array();
        controllers.push_back({{"address", DeviceAddress(0)},
                               {"cpu_id", "PEER-CLI-REAL"},
                               {"model", 1},
                               {"user", "admin"},
                               {"password", "not-the-pass"},
                               {"forge_login_cpu_id", "PEER-CLI-FORGED"},
                               {"block", CompactBlock("10.30.0.40")}});
        controllers.push_back({{"address", DeviceAddress(1)},
                               {"cpu_id", "PEER-CLI-MUTE"},
                               {"model", 1},
                               {"user", "admin"},
                               {"password", kPassword},
                               {"mute_set_password", true},
                               {"block", CompactBlock("10.30.0.41")}});
        std::string error;
        ASSERT_TRUE(m_peer.Start({{"controllers", controllers}}, error)) << error;
    }
};

TEST_F(CliPeerMisbehaviourE2ETest, AReplyNamingAnotherCpuIdIsDropped) {
    const CorvianRun run = Run({"show", "PEER-CLI-REAL", "--log"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Password Error!"), std::string::npos)
        << "the controller's own refusal decides, not the forged acceptance: " << run.err;
    EXPECT_NE(run.err.find("names CPU ID"), std::string::npos) << "the forgery is logged";
}

TEST_F(CliPeerMisbehaviourE2ETest, AnUnansweredPasswordChangeIsDecidedByALoginWithTheNewPair) {
    const std::string newPassword = WriteFile("new.txt", "new-secret\n");
    const CorvianRun run = Run({"passwd", "PEER-CLI-MUTE", "--new-password-file", newPassword});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("user name and password changed"), std::string::npos) << run.out;
    const json log = m_peer.Log();
    EXPECT_EQ(log["controllers"][1]["password"], "new-secret");
    size_t changes = 0;
    bool newPairTried = false;
    for (const json& request : log["requests"]) {
        if (request["command"] == "set_password")
            ++changes;
        if (request["command"] == "login" && request.value("password", "") == "new-secret")
            newPairTried = true;
    }
    EXPECT_EQ(changes, 1u) << "never repeated";
    EXPECT_TRUE(newPairTried);
    EXPECT_FALSE(log["controllers"][1]["logged_in"]);
}

} // namespace

int main(int argc, char** argv) {
    // Runs ahead of InitGoogleTest, which takes its own flags out of argv: the program re-executed
    // in the test network still needs them, such as a test filter.
    EnterTestNetwork(argc, argv, kControllers);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
