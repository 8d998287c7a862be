// The simulator as a controller: each request kind, answered the way the
// module reads it, driven by requests the module's own builders make.

#include "Controller.h"
#include "Hex.h"
#include "PlantSetup.h"
#include "SimTestFixture.h"
#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/OemCode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

// Plays the client's part against a started simulator and checks each reply both on the wire and
// against the simulator's JSON state. Most requests name their target by CPU ID, while a search
// goes to the whole plant or to one address. A transmit, which carries the page reads and writes,
// is refused until the same client has logged in, so the block tests log in first. Logins,
// credentials and blocks live in the simulator between requests, which makes the order of steps
// within a test matter.
constexpr uint8_t kSearchReply = 1;
constexpr uint8_t kLoginReply = 2;
constexpr uint8_t kSetPasswordReply = 3;
constexpr uint8_t kLogoutResetReply = 5;

std::vector<ReceivedReply> SortedBySender(std::vector<ReceivedReply> replies) {
    // Replies of several controllers can arrive in any order. Sorted by address, position i
    // belongs to controller i, which lets the tests compare them with the state's device list by
    // index.
    std::sort(replies.begin(), replies.end(),
              [](const auto& a, const auto& b) { return a.sender < b.sender; });
    return replies;
}

} // namespace

TEST_F(SimTest, SearchIsAnsweredByEveryControllerFromItsOwnAddress) {
    constexpr int kDevices = 8;
    // Both constants repeat numbers given as text in the options below and must change together
    // with them.
    constexpr int kWithoutExtension = 2;
    StartSim({"--devices", "8", "--family", "mixed", "--oem", "2", "--no-extension", "2",
              "--foreign-oem", "1"});
    // Taken while the simulator runs, so the replies can be compared with the names, IDs and MACs
    // it really uses.
    const auto state = CurrentState();

    ASSERT_TRUE(m_client.Search());
    auto replies = SortedBySender(ExactReplies(m_client, kDevices));
    ASSERT_EQ(replies.size(), static_cast<size_t>(kDevices));

    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE("controller " + std::to_string(i));
        const auto& reply = replies[static_cast<size_t>(i)];
        const auto& device = state["devices"][i];
        EXPECT_EQ(FormatIpv4(reply.sender), FormatIpv4(DeviceAddress(i)));
        EXPECT_EQ(reply.senderPort, kSimControllerPort);
        // Envelope: L counts key and frame; reply frame: its length field
        // counts the whole frame and the checksum checks.
        EXPECT_EQ(reply.datagram[0] << 8 | reply.datagram[1], reply.datagram.size() - 2);
        EXPECT_EQ(reply.frame[0] << 8 | reply.frame[1], reply.frame.size());
        EXPECT_EQ(reply.check, 1);
        EXPECT_EQ(reply.Code(), kSearchReply);
        EXPECT_EQ(reply.Transaction(), m_client.Transaction());

        const auto info = ParseSearchReply(reply.frame, reply.SenderBytes());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->name, device["name"].get<std::string>());
        EXPECT_EQ(info->cpuId, device["cpuId"].get<std::string>());
        EXPECT_EQ(FormatMac(info->mac), device["mac"].get<std::string>());
        // Positions 0 and 1 answer without the extension, 2 to 7 with it. Model, OEM code and
        // variant are only compared where it is present.
        EXPECT_EQ(info->hasExtension, i >= kWithoutExtension);
        if (info->hasExtension) {
            EXPECT_EQ(info->model, i % 2) << "mixed: even positions full, odd compact";
            // The one foreign controller is the last: position 7 carries ForeignOemCode(2), and
            // positions 2 to 6 carry 2.
            EXPECT_EQ(info->oemCode, i == kDevices - 1 ? ForeignOemCode(2) : 2);
            EXPECT_EQ(info->variant, 0);
        }
    }
    std::set<std::string> cpuIds;
    for (const auto& device : state["devices"])
        cpuIds.insert(device["cpuId"].get<std::string>());
    // A set drops repeats, so eight entries mean eight different CPU IDs. Later requests pick
    // their target by that ID.
    EXPECT_EQ(cpuIds.size(), static_cast<size_t>(kDevices));

    // A search sent to one controller's own address reaches that one only.
    ASSERT_TRUE(m_client.Search(DeviceAddress(5)));
    const auto direct = ExactReplies(m_client, 1);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(FormatIpv4(direct[0].sender), FormatIpv4(DeviceAddress(5)));
}

TEST_F(SimTest, LoginIsJudgedByUserNameThenPassword) {
    StartSim({"--devices", "4", "--user", "operator", "--password", "s3cret"});
    const std::string target = CpuIdOf(2);
    struct Case {
        const char* user;
        const char* password;
        uint8_t status;
    };
    // Status 1 means the user name is wrong and 2 that only the password is. With both wrong, as
    // in "admin" and "wrong", the answer is 1, because the name is judged first.
    const Case cases[] = {
        {"operator", "s3cret", 0},
        {"admin", "s3cret", 1},
        {"operator", "secret", 2},
        {"admin", "wrong", 1},
        {"", "", 1},
        {"operator", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password);
        ASSERT_TRUE(m_client.Login(target, c.user, c.password));
        const auto reply = StatusFrom(2, kLoginReply);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->firstText, target) << "the first text is the controller's CPU ID";
        EXPECT_EQ(reply->status, c.status);
    }
    const auto counts = StopSim()["devices"];
    // Refused logins count as well: all six cases went to controller 2, though only the first was
    // accepted.
    EXPECT_EQ(counts[2]["counts"]["login"], std::size(cases));
    EXPECT_EQ(counts[1]["counts"]["login"], 0) << "only the target takes the request";
}

TEST_F(SimTest, SetPasswordThenLogInWithTheNewPair) {
    StartSim({"--devices", "2"});
    const std::string target = CpuIdOf(1);

    // The user name is right here and only the password wrong, yet the status is 1; a login with
    // the same mistake gets 2. This reply does not tell which half of the old pair failed.
    ASSERT_TRUE(m_client.SetPassword(target, "admin", "wrong", "plant", "n3w"));
    auto reply = StatusFrom(1, kSetPasswordReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 1) << "the old pair must match";

    ASSERT_TRUE(m_client.SetPassword(target, "admin", "admin", "plant", "n3w"));
    reply = StatusFrom(1, kSetPasswordReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->firstText, target);
    EXPECT_EQ(reply->status, 0);

    // The old password is gone too, but the name is judged first, so the status is 1 and not 2.
    ASSERT_TRUE(m_client.Login(target, "admin", "admin"));
    reply = StatusFrom(1, kLoginReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 1) << "the old user name is gone";

    ASSERT_TRUE(m_client.Login(target, "plant", "n3w"));
    reply = StatusFrom(1, kLoginReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0);

    const auto devices = StopSim()["devices"];
    EXPECT_EQ(devices[1]["user"], "plant");
    EXPECT_EQ(devices[1]["password"], "n3w");
    EXPECT_EQ(devices[0]["user"], "admin") << "the other controller keeps its pair";
}

// Runs each block test once per family, with the family number as the parameter. The helpers
// expect their answers from controller 0, so the tests start a single device. A client has to call
// LogIn before ReadPage or WritePage can succeed.
class SimBlockTest : public SimTest, public testing::WithParamInterface<int> {
protected:
    // Reads the block through a transmit; the page data of the reply.
    std::vector<uint8_t> ReadPage(const std::string& target) {
        // A fatal assertion needs a function returning void, so this one records a failure and
        // goes on. Without a reply the page is empty, and the callers' size or decode checks catch
        // that.
        EXPECT_TRUE(m_client.Transmit(target, BuildReadRequest()));
        const auto reply = TransmitFrom(0);
        if (!reply)
            return {};
        EXPECT_EQ(reply->status, 0);
        return reply->data;
    }

    uint8_t WritePage(const std::string& target, const std::vector<uint8_t>& pageRequest,
                      std::vector<uint8_t>& data) {
        EXPECT_TRUE(m_client.Transmit(target, pageRequest));
        const auto reply = TransmitFrom(0);
        // Without a reply the status is 0xFF, which cannot pass for the 0 of an accepted write,
        // and data stays as the caller gave it.
        if (!reply)
            return 0xFF;
        data = reply->data;
        return reply->status;
    }

    void LogIn(const std::string& target) {
        // The assertions only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop the test when the login fails.
        ASSERT_TRUE(m_client.Login(target, "admin", "admin"));
        const auto reply = StatusFrom(0, kLoginReply);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 0);
    }
};

// The page reply's header: count L, then the command answered.
void ExpectPageHeader(const std::vector<uint8_t>& data, uint8_t count, uint16_t command) {
    // Guards the reads of bytes 3 to 5 below. The count covers what follows byte 3, so the whole
    // is count + 4 bytes: a write's answer with count 4 has exactly the 8 bytes asked for here.
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data[3], count);
    EXPECT_EQ(data[4] << 8 | data[5], command);
    EXPECT_EQ(data.size(), count + 4u) << "the page data ends with the block checksum";
}

TEST_P(SimBlockTest, ReadWriteReadReturnsTheWrittenBlock) {
    const int family = GetParam();
    StartSim({"--devices", "1", "--family", std::to_string(family)});
    const auto device = CurrentState()["devices"][0];
    const std::string target = device["cpuId"];

    // Not logged in yet: status 1, no data.
    ASSERT_TRUE(m_client.Transmit(target, BuildReadRequest()));
    const auto refused = TransmitFrom(0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 1);
    EXPECT_TRUE(refused->data.empty());
    ASSERT_NO_FATAL_FAILURE(LogIn(target));

    // The two families use different parameter types, so each branch does its own read and change.
    // Both leave the expected block as plain bytes and the request to send, and the steps after
    // the branches are shared.
    std::vector<uint8_t> written;
    std::vector<uint8_t> request;
    if (family == kFamilyFull) {
        const auto page = ReadPage(target);
        ExpectPageHeader(page, kReadReplyCount, kPageCommandRead);
        EthernetParams read;
        ASSERT_EQ(DecodePageReply(page, read), PageReplyStatus::BlockRead);
        EthernetParams expected;
        expected.mac = *ParseMacText(device["mac"].get<std::string>());
        expected.tcpPort = 502;
        // The block starts after the 8 header bytes. Comparing as hex text makes a mismatch
        // readable in the test's output.
        EXPECT_EQ(ToHex(std::span(page).subspan(8, kEthernetParamsSize)),
                  ToHex(EncodeBlock(expected)))
            << "the page defaults with the controller's MAC and TCP port 502";

        // Starting from the block just read keeps the fields not set here, the controller's MAC
        // among them, as they were.
        EthernetParams changed = read;
        changed.ip = {198, 18, 7, 9};
        changed.tcpServer = true;
        changed.tcpPort = 503;
        changed.maxClients = 3;
        changed.targets[1].enabled = true;
        changed.targets[1].udp = true;
        request = BuildWriteRequest(changed);
        const auto block = EncodeBlock(changed);
        written.assign(block.begin(), block.end());
    } else {
        const auto page = ReadPage(target);
        ExpectPageHeader(page, kReadReplyCountCompact, kPageCommandRead);
        EthernetParamsCompact read;
        ASSERT_EQ(DecodePageReply(page, read), PageReplyStatus::BlockRead);
        // Unlike the full block, the compact one is expected to equal a default-constructed block,
        // with nothing of this controller filled in.
        EXPECT_EQ(ToHex(std::span(page).subspan(8, kEthernetParamsCompactSize)),
                  ToHex(EncodeBlock(EthernetParamsCompact{})));

        EthernetParamsCompact changed = read;
        changed.dhcp = true;
        changed.keepAlive = 30;
        changed.socket2Enabled = true;
        changed.socket2DestIp = {198, 18, 0, 1};
        request = BuildWriteRequest(changed);
        const auto block = EncodeBlock(changed);
        written.assign(block.begin(), block.end());
    }

    std::vector<uint8_t> ack;
    ASSERT_EQ(WritePage(target, request, ack), 0);
    ExpectPageHeader(ack, 4, kPageCommandWrite);

    // The written bytes are looked for in two places: in a fresh read over the network here, and
    // in the state's own copy of the block at the end.
    const auto again = ReadPage(target);
    ASSERT_GE(again.size(), 8 + written.size());
    EXPECT_EQ(ToHex(std::span(again).subspan(8, written.size())), ToHex(written));
    if (family == kFamilyFull) {
        EthernetParams reread;
        EXPECT_EQ(DecodePageReply(again, reread), PageReplyStatus::BlockRead);
        EXPECT_EQ(reread.ip, (Ipv4Bytes{198, 18, 7, 9}));
    } else {
        EthernetParamsCompact reread;
        EXPECT_EQ(DecodePageReply(again, reread), PageReplyStatus::BlockRead);
        EXPECT_TRUE(reread.dhcp);
    }
    EXPECT_EQ(StopSim()["devices"][0]["block"], ToHex(written));
}

TEST_P(SimBlockTest, AWriteThatDoesNotCheckIsRefusedAndChangesNothing) {
    const int family = GetParam();
    StartSim({"--devices", "1", "--family", std::to_string(family)});
    const auto before = CurrentState()["devices"][0];
    const std::string target = before["cpuId"];
    ASSERT_NO_FATAL_FAILURE(LogIn(target));

    EthernetParams full;
    full.ip = {10, 0, 0, 1};
    EthernetParamsCompact compact;
    compact.ip = {10, 0, 0, 1};
    // Each request is wrong in one way only. The first has the right family but one checksum bit
    // flipped after it was built; the second is built correctly, but for the family this
    // controller does not have.
    auto badChecksum = family == kFamilyFull ? BuildWriteRequest(full) : BuildWriteRequest(compact);
    badChecksum.back() ^= 0x01; // the ParamBlockCrc's high byte
    const auto otherFamily =
        family == kFamilyFull ? BuildWriteRequest(compact) : BuildWriteRequest(full);

    const std::vector<uint8_t>* refused[] = {&badChecksum, &otherFamily};
    for (const auto* request : refused) {
        std::vector<uint8_t> data;
        EXPECT_NE(WritePage(target, *request, data), 0);
        EXPECT_TRUE(data.empty());
    }
    // The refusals do not end the login, so the page can still be read. It must match the block
    // saved before the writes, as must the final state.
    const auto page = ReadPage(target);
    const size_t blockSize = CController::BlockSizeOf(static_cast<uint8_t>(family));
    ASSERT_GE(page.size(), 8 + blockSize);
    EXPECT_EQ(ToHex(std::span(page).subspan(8, blockSize)), before["block"].get<std::string>());
    EXPECT_EQ(StopSim()["devices"][0]["block"], before["block"]);
}

// The generator turns the parameter into the test name's suffix, so the runs end in Full and
// Compact instead of an index.
INSTANTIATE_TEST_SUITE_P(Families, SimBlockTest, testing::Values(0, 1),
                         [](const auto& family) { return family.param == 0 ? "Full" : "Compact"; });

TEST_F(SimTest, LogOutEndsOneLoginAndResetEndsEvery) {
    StartSim({"--devices", "1"});
    const std::string target = CpuIdOf(0);
    // A second client, because logins are kept per client: the test has to show whose login ends.
    CTestClient other;
    std::string error;
    ASSERT_EQ(other.Open(error), 0) << error;

    // Each client's transmit status: 0 while logged in, 1 otherwise.
    const auto transmitStatus = [&](CTestClient& client) -> int {
        EXPECT_TRUE(client.Transmit(target, BuildReadRequest()));
        const auto reply = client.Receive(kReplyWait);
        if (!reply)
            return -1;
        const auto parsed = ParseTransmitReply(reply->frame);
        return parsed ? parsed->status : -1;
    };
    // Reads the status reply to a login, log out or reset. It has to be called after each of them,
    // or transmitStatus would pick up that reply instead of its own.
    const auto answer = [&](CTestClient& client) -> int {
        const auto reply = client.Receive(kReplyWait);
        if (!reply)
            return -1;
        const auto parsed = ParseStatusReply(reply->frame);
        return parsed ? parsed->status : -1;
    };

    for (CTestClient* client : {&m_client, &other}) {
        ASSERT_TRUE(client->Login(target, "admin", "admin"));
        ASSERT_EQ(answer(*client), 0);
    }
    EXPECT_EQ(transmitStatus(m_client), 0);
    EXPECT_EQ(transmitStatus(other), 0);

    // The second argument chooses the action: 1 logs this client out, 0 resets the controller, and
    // another value is answered with status 1.
    ASSERT_TRUE(m_client.LogoutReset(target, 1));
    EXPECT_EQ(answer(m_client), 0);
    EXPECT_EQ(transmitStatus(m_client), 1) << "logged out";
    EXPECT_EQ(transmitStatus(other), 0) << "another client's login stays";
    EXPECT_EQ(CurrentState()["devices"][0]["loggedIn"].size(), 1u);

    // Logging in again gives the reset two logins to end; with one left, it would look the same as
    // a log out.
    ASSERT_TRUE(m_client.Login(target, "admin", "admin"));
    ASSERT_EQ(answer(m_client), 0);
    ASSERT_TRUE(other.LogoutReset(target, 0));
    EXPECT_EQ(answer(other), 0);
    EXPECT_EQ(transmitStatus(m_client), 1) << "a reset ends every login";
    EXPECT_EQ(transmitStatus(other), 1);

    ASSERT_TRUE(m_client.LogoutReset(target, 7));
    EXPECT_EQ(answer(m_client), 1) << "neither log out nor reset";
}

TEST_F(SimTest, AResetControllerIsSilentForTheRebootSilence) {
    StartSim({"--devices", "3", "--reboot-silence", "800"});
    const std::string target = CpuIdOf(0);

    // No login comes before this: a reset is accepted without one.
    ASSERT_TRUE(m_client.LogoutReset(target, 0));
    const auto reply = StatusFrom(0, kLogoutResetReply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0) << "the answer comes before the silence";

    ASSERT_TRUE(m_client.Search());
    // Asks for three replies although two are expected, so that one from the silent controller
    // would be seen and fail the count.
    const auto during = SortedBySender(m_client.ReceiveUpTo(3, kSilenceWait));
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(FormatIpv4(during[0].sender), FormatIpv4(DeviceAddress(1)));
    EXPECT_EQ(FormatIpv4(during[1].sender), FormatIpv4(DeviceAddress(2)));

    // Together with the time already spent waiting for replies, this has to outlast the 800 ms of
    // silence, or the third reply would be missing.
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(m_client.Search());
    EXPECT_EQ(ExactReplies(m_client, 3).size(), 3u);
    // Only the first search fell into the silence; the second was answered and is not counted
    // here.
    EXPECT_EQ(StopSim()["devices"][0]["counts"]["silenced"], 1);
}

TEST_F(SimTest, AConfigFileSetsEachControllerAndTheStateFileReadsBack) {
    const std::string config = testing::TempDir() + "corvian-sim-config.json";
    {
        // The inner scope closes the stream, so the whole file is on disk before the simulator
        // starts and reads it.
        std::ofstream file(config);
        file << R"([
            {"cpuId": "CPU-PRESS-01", "name": "Press line", "user": "op", "password": "pw",
             "family": 1, "extension": false},
            {"mac": "02-11-22-33-44-55", "oem": 2, "variant": 7, "extra": "01020304", "model": 2},
            {"cpuIdHex": "B0A1", "nameHex": "D6D0CEC4504C43"},
            {"cpuId": "啊-04", "name": "泵站", "user": "操作员", "password": "密码"},
            {"cpuId": "CPU-05", "nameHex": "80FF"}
        ])";
    }
    StartSim({"--devices", "5", "--config", config});

    // Sorting by sender puts the results in the order of the file's entries. A reply that does not
    // parse is left out, which shows as a wrong count at the caller.
    const auto searched = [&] {
        EXPECT_TRUE(m_client.Search());
        std::vector<DeviceInfo> infos;
        for (const auto& reply : SortedBySender(ExactReplies(m_client, 5))) {
            if (auto info = ParseSearchReply(reply.frame, reply.SenderBytes()))
                infos.push_back(*info);
        }
        return infos;
    };
    const auto infos = searched();
    ASSERT_EQ(infos.size(), 5u);
    EXPECT_EQ(infos[0].name, "Press line");
    EXPECT_EQ(infos[0].cpuId, "CPU-PRESS-01");
    EXPECT_FALSE(infos[0].hasExtension);
    EXPECT_EQ(FormatMac(infos[1].mac), "02-11-22-33-44-55");
    EXPECT_TRUE(infos[1].hasExtension);
    EXPECT_EQ(infos[1].model, 2);
    EXPECT_EQ(infos[1].oemCode, 2);
    EXPECT_EQ(infos[1].variant, 7);
    EXPECT_EQ(infos[1].extra, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(infos[2].model, 0) << "fields not given keep the command line's values";
    EXPECT_EQ(infos[2].cpuId, "\xB0\xA1") << "texts given as hex are their bytes";
    EXPECT_EQ(infos[2].name, "\xD6\xD0\xCE\xC4PLC");
    // A text given as text goes on the wire in GBK, as a controller's
    // firmware holds it.
    EXPECT_EQ(infos[3].cpuId, "\xB0\xA1-04");
    EXPECT_EQ(infos[3].name, "\xB1\xC3\xD5\xBE");
    EXPECT_EQ(infos[4].name, "\x80\xFF");

    ASSERT_TRUE(m_client.Login("CPU-PRESS-01", "op", "pw"));
    const auto login = StatusFrom(0, kLoginReply);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 0);
    // The credentials too: the GBK bytes log in, the UTF-8 ones do not.
    ASSERT_TRUE(m_client.Login("\xB0\xA1-04", "操作员", "密码"));
    const auto utf8Login = StatusFrom(3, kLoginReply);
    ASSERT_TRUE(utf8Login);
    EXPECT_NE(utf8Login->status, 0);
    ASSERT_TRUE(m_client.Login("\xB0\xA1-04", "\xB2\xD9\xD7\xF7\xD4\xB1", "\xC3\xDC\xC2\xEB"));
    const auto gbkLogin = StatusFrom(3, kLoginReply);
    ASSERT_TRUE(gbkLogin);
    EXPECT_EQ(gbkLogin->status, 0);

    // The full block of the second carries its configured MAC.
    const auto state = StopSim();
    // The MAC was set through the file's "mac" entry, not in the block, so finding it here shows
    // that the block was filled from it.
    EthernetParams second =
        DecodeFullBlock(*FromHex(state["devices"][1]["block"].get<std::string>()));
    EXPECT_EQ(FormatMac(second.mac), "02-11-22-33-44-55");
    // Texts are written as the text their GBK bytes hold; bytes that are no
    // GBK text, as hex.
    EXPECT_EQ(state["devices"][2]["cpuId"], "啊");
    EXPECT_EQ(state["devices"][2]["name"], "中文PLC");
    EXPECT_FALSE(state["devices"][2].contains("cpuIdHex"));
    EXPECT_EQ(state["devices"][3]["user"], "操作员");
    EXPECT_EQ(state["devices"][3]["password"], "密码");
    EXPECT_EQ(state["devices"][4]["nameHex"], "80FF");
    EXPECT_FALSE(state["devices"][4].contains("name"));
    EXPECT_EQ(state["devices"][0]["cpuId"], "CPU-PRESS-01");

    const std::string saved = testing::TempDir() + "corvian-sim-saved.json";
    // The temporary stream is closed at the end of this statement, before the simulator is started
    // on the file.
    std::ofstream(saved) << state.dump();
    // The state is used as a configuration as it stands. No device count is given, so the five
    // controllers have to come from the file.
    StartSim({"--config", saved});
    const auto again = searched();
    ASSERT_EQ(again.size(), infos.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        // The second run must answer a search as the first did, including the IDs and names that
        // went through the file as text or as hex.
        EXPECT_EQ(again[i].cpuId, infos[i].cpuId);
        EXPECT_EQ(again[i].name, infos[i].name);
        EXPECT_EQ(again[i].mac, infos[i].mac);
        EXPECT_EQ(again[i].hasExtension, infos[i].hasExtension);
        EXPECT_EQ(again[i].model, infos[i].model);
    }
    std::filesystem::remove(config);
    std::filesystem::remove(saved);
}
