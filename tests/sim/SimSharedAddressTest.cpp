// A plant fresh from the factory over the wire: every controller at one
// address, each answering in its own datagram, a login and a write reaching
// the one they name, and the state file and the trace telling them apart.

#include "Hex.h"
#include "SimTestFixture.h"
#include "config/EthernetParams.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// The trace's lines as their fields, by name.
std::vector<std::map<std::string, std::string>> ReadTrace(const std::string& path) {
    std::vector<std::map<std::string, std::string>> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) {
            const size_t equals = cell.find('=');
            fields[cell.substr(0, equals)] = cell.substr(equals + 1);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

} // namespace

TEST_F(SimTest, APlantAtOneAddressAnswersControllerByController) {
    constexpr size_t kDevices = 5;
    const std::string trace = testing::TempDir() + "corvian-sim-shared-trace.txt";
    StartSim({"--devices", "5", "--family", "mixed", "--same-address", "--trace", trace});
    const auto before = CurrentState()["devices"];
    ASSERT_EQ(before.size(), kDevices);
    const std::string shared = FormatIpv4(DeviceAddress(0));

    // A search: one datagram from each, all from the one address, each
    // naming its own CPU ID; the same when it is sent to that address.
    for (const uint32_t to : {kBroadcastAddress, DeviceAddress(0)}) {
        SCOPED_TRACE(to == kBroadcastAddress ? "broadcast" : "to the shared address");
        ASSERT_TRUE(m_client.Search(to));
        const auto replies = ExactReplies(m_client, kDevices);
        ASSERT_EQ(replies.size(), kDevices);
        std::set<std::string> cpuIds;
        for (const auto& reply : replies) {
            EXPECT_EQ(FormatIpv4(reply.sender), shared);
            const auto info = ParseSearchReply(reply.frame, reply.SenderBytes());
            ASSERT_TRUE(info);
            cpuIds.insert(info->cpuId);
        }
        std::set<std::string> expected;
        for (const auto& device : before)
            expected.insert(device["cpuId"].get<std::string>());
        EXPECT_EQ(cpuIds, expected);
    }

    // A login and a write to the third (full family: even position).
    const std::string target = before[2]["cpuId"];
    ASSERT_TRUE(m_client.Login(target, "admin", "admin"));
    const auto login = StatusFrom(0, 2);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->firstText, target);
    EXPECT_EQ(login->status, 0);
    EthernetParams params = DecodeFullBlock(*FromHex(before[2]["block"].get<std::string>()));
    params.ip = {10, 40, 0, 12};
    ASSERT_TRUE(m_client.Transmit(target, BuildWriteRequest(params)));
    const auto written = TransmitFrom(0);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 0);

    const auto after = StopSim()["devices"];
    for (size_t i = 0; i < kDevices; ++i) {
        SCOPED_TRACE("controller " + std::to_string(i + 1));
        EXPECT_EQ(after[i]["address"], shared);
        EXPECT_EQ(after[i]["cpuId"], before[i]["cpuId"]);
        EXPECT_EQ(after[i]["counts"]["login"], i == 2 ? 1 : 0);
        EXPECT_EQ(after[i]["counts"]["transmit"], i == 2 ? 1 : 0);
        EXPECT_EQ(after[i]["loggedIn"].size(), i == 2 ? 1u : 0u);
        if (i == 2)
            EXPECT_NE(after[i]["block"], before[i]["block"]);
        else
            EXPECT_EQ(after[i]["block"], before[i]["block"]);
    }

    // The trace: every reply from the shared address under its own CPU ID,
    // the login's and the write's from the third alone.
    std::map<std::string, size_t> repliesByCpuId;
    std::map<std::string, std::set<std::string>> answeredByCommand;
    for (const auto& line : ReadTrace(trace)) {
        if (line.at("corvian.direction") != "1")
            continue;
        EXPECT_EQ(line.at("ip.src"), shared);
        ++repliesByCpuId[line.at("corvian.cpu_id")];
        answeredByCommand[line.at("corvian.command")].insert(line.at("corvian.cpu_id"));
    }
    EXPECT_EQ(repliesByCpuId.size(), kDevices);
    EXPECT_EQ(answeredByCommand["1"].size(), kDevices) << "search";
    EXPECT_EQ(answeredByCommand["2"], std::set<std::string>{target}) << "login";
    EXPECT_EQ(answeredByCommand["4"], std::set<std::string>{target}) << "transmit";
    std::filesystem::remove(trace);
}
