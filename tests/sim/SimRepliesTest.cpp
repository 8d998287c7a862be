// The simulator's replies byte for byte, without a network: requests that the
// module's own builders make go into a plant of one controller, and each
// reply frame is held to the frame a controller must send.

#include "Plant.h"
#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "support/Bytes.h"
#include "support/ReplyFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// MakeController puts this endpoint in the login list and RepliesTo passes it as the sender, so a
// logged-in setup is logged in for the very client that asks.
constexpr ClientEndpoint kClient{0xC6120001, 12345}; // 198.18.0.1
constexpr uint32_t kBroadcast = 0xFFFFFFFF;
const std::string kCpuId = "CPU1";
const std::vector<uint8_t> kMac = {0x02, 0x43, 0x56, 0x00, 0x00, 0x01};

// The defaults are what an empty {} in the case table means: full family, model extension on,
// nobody logged in. Changing one changes each case that leaves it out.
struct ControllerSetup {
    uint8_t family = kFamilyFull;
    bool extension = true;
    bool loggedIn = false;
};

CController MakeController(const ControllerSetup& setup) {
    CController controller;
    controller.m_strCpuId = kCpuId;
    controller.m_strName = "PLC1";
    // The MAC has to be in place before DefaultBlock is called below, because the default block is
    // made from it.
    std::copy(kMac.begin(), kMac.end(), controller.m_mac.begin());
    controller.m_nAddress = 0xC6120101;
    controller.m_byFamily = setup.family;
    controller.m_byModel = setup.family;
    controller.m_byOemCode = 2;
    controller.m_byVariant = 7;
    // The values 2, 7 and 9, 8, 7, 6 return in this order at the end of the extended search reply,
    // so swapping the OEM code and the variant would show there.
    controller.m_extra = {9, 8, 7, 6};
    controller.m_bExtension = setup.extension;
    controller.m_strUser = "admin";
    controller.m_strPassword = "admin";
    controller.m_block = CController::DefaultBlock(setup.family, controller.m_mac);
    if (setup.loggedIn)
        controller.m_loggedIn.push_back(kClient);
    return controller;
}

using Builder = std::function<int(const CDeviceManager&, std::span<uint8_t>)>;

// A request as the module sends it: built, then wrapped.
std::vector<uint8_t> Request(const Builder& build) {
    const CDeviceManager manager(0x1234, kCpuId, 1);
    std::array<uint8_t, 512> frame{};
    // The builder gets the whole 512-byte buffer and returns how much it used; zero or less counts
    // as a failure.
    const int length = build(manager, frame);
    // The envelope puts three bytes before the frame, two of length and one key, hence 512 + 3.
    std::array<uint8_t, 515> envelope{};
    // A failed build is wrapped as an empty span. Passing its -1 straight to first() would convert
    // it to a huge size.
    const int size = manager.Wrap(std::span(frame).first(length > 0 ? length : 0), envelope);
    return {envelope.begin(), envelope.begin() + (size > 0 ? size : 0)};
}

// A transmit request around a page request, packed as the transmit
// operation packs it.
std::vector<uint8_t> TransmitRequest(const std::vector<uint8_t>& pageRequest) {
    // Capturing by reference is fine here because Request calls the builder before it returns.
    return Request([&pageRequest](const CDeviceManager& manager, std::span<uint8_t> out) {
        // The page request is handed over at the start of a zeroed 512-byte buffer, so it must not
        // be longer than that.
        std::array<uint8_t, 512> padded{};
        std::copy(pageRequest.begin(), pageRequest.end(), padded.begin());
        std::array<uint8_t, 512> pack{};
        int packLength = 0;
        // Only a result of 1 counts as packed; otherwise -1 makes Request treat the build as
        // failed.
        if (manager.PackPageRequest(padded, pack, packLength) != 1)
            return -1;
        return manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), out);
    });
}

// The page data answering a read: the pack's first three bytes, the count,
// the command, 80 00, the block and its checksum.
std::vector<uint8_t> ReadPage(std::span<const uint8_t> block) {
    // The count covers all that follows it: two command bytes, 80 00, the block and two checksum
    // bytes, so block size + 6. A 34-byte block gives 40. It is a single byte, so a block may have
    // at most 249 bytes.
    std::vector<uint8_t> page = {0x01, 0x0D, 0x00, static_cast<uint8_t>(block.size() + 6),
                                 0x00, 0x21, 0x80, 0x00};
    page.reserve(page.size() + block.size() + 2);
    page.insert(page.end(), block.begin(), block.end());
    const uint16_t crc = ParamBlockCrc(block);
    // The checksum goes low byte first.
    page.push_back(static_cast<uint8_t>(crc));
    page.push_back(static_cast<uint8_t>(crc >> 8));
    return page;
}

// A transmit reply accepting the pack: status 0, the data count, the data.
std::vector<uint8_t> AcceptedTransmit(const std::vector<uint8_t>& page) {
    // The data count is one byte and covers the whole page including its four leading bytes, so a
    // page whose own count is 40 is announced as 44.
    return Reply(CMD_TRANSMIT_DATA,
                 Concat({Text(kCpuId), {0x00, static_cast<uint8_t>(page.size())}, page}));
}

std::vector<uint8_t> StatusFrame(uint8_t code, uint8_t status) {
    // A refused transmit has this shape too: it ends after the status, with no data count.
    return Reply(code, Concat({Text(kCpuId), {status}}));
}

std::vector<std::vector<uint8_t>> RepliesTo(const ControllerSetup& setup,
                                            const std::vector<uint8_t>& datagram) {
    // A new plant for each call keeps a login, a changed password or a written block from reaching
    // the next case.
    CPlant plant({MakeController(setup)});
    std::vector<std::vector<uint8_t>> replies;
    plant.HandleDatagram(datagram, kClient, kBroadcast, SimClock::time_point{},
                         [&](const CController&, std::span<const uint8_t> frame) {
                             // The frame is only a view, so its bytes are copied to outlive the
                             // callback.
                             replies.emplace_back(frame.begin(), frame.end());
                         });
    return replies;
}

} // namespace

TEST(SimReplies, EachRequestIsAnsweredByteForByte) {
    const auto login = [](const char* user, const char* password) {
        return Request([=](const CDeviceManager& m, std::span<uint8_t> out) {
            return m.GenLoginData(user, password, out);
        });
    };
    const auto logoutReset = [](int parameter) {
        return Request([=](const CDeviceManager& m, std::span<uint8_t> out) {
            return m.BuildLogoutReset(parameter, out);
        });
    };
    // A controller as it comes holds the page defaults, its MAC and TCP port 502.
    EthernetParams full;
    // This must be the MAC that MakeController gives to DefaultBlock, or the expected full block
    // would not match the one read back.
    std::copy(kMac.begin(), kMac.end(), full.mac.begin());
    full.tcpPort = 502;
    const auto fullBlock = EncodeBlock(full);
    const auto compactBlock = EncodeBlock(EthernetParamsCompact{});
    std::vector<uint8_t> badBlockChecksum = BuildWriteRequest(full);
    // A write request ends with its block checksum, so this flip leaves the block itself intact.
    // It is done before TransmitRequest packs the request, so the outer layers are built around
    // the spoiled bytes.
    badBlockChecksum.back() ^= 0x01;

    struct Case {
        const char* what;
        ControllerSetup setup;
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
    };
    // The meaning of a status depends on the command: 2 is a wrong password for a login but a bad
    // block checksum for a transmit. Log out and reset are accepted here without a login.
    const Case cases[] = {
        {"search with the model extension",
         {},
         Request(
             [](const CDeviceManager& m, std::span<uint8_t> out) { return m.BuildSearch(out); }),
         Reply(CMD_SEARCH, Concat({Text("PLC1"), Text(kCpuId), kMac, {0, 2, 7, 9, 8, 7, 6}}))},
        {"search without the model extension",
         {.extension = false},
         Request(
             [](const CDeviceManager& m, std::span<uint8_t> out) { return m.BuildSearch(out); }),
         Reply(CMD_SEARCH, Concat({Text("PLC1"), Text(kCpuId), kMac}))},
        {"login accepted", {}, login("admin", "admin"), StatusFrame(CMD_LOGIN, 0)},
        {"login, wrong user name", {}, login("root", "admin"), StatusFrame(CMD_LOGIN, 1)},
        {"login, wrong password", {}, login("admin", "x"), StatusFrame(CMD_LOGIN, 2)},
        {"set password, old pair wrong",
         {},
         Request([](const CDeviceManager& m, std::span<uint8_t> out) {
             // A wrong old password gives status 1 here, where a login with a wrong password gives
             // 2.
             return m.BuildSetPassword("admin", "x", "new", "pair", out);
         }),
         StatusFrame(CMD_SET_PASSWORD, 1)},
        {"set password, old pair right",
         {},
         Request([](const CDeviceManager& m, std::span<uint8_t> out) {
             return m.BuildSetPassword("admin", "admin", "new", "pair", out);
         }),
         StatusFrame(CMD_SET_PASSWORD, 0)},
        {"transmit, not logged in",
         {},
         TransmitRequest(BuildReadRequest()),
         StatusFrame(CMD_TRANSMIT_DATA, 1)},
        {"read of the full block",
         {.loggedIn = true},
         TransmitRequest(BuildReadRequest()),
         AcceptedTransmit(ReadPage(fullBlock))},
        {"read of the compact block",
         {.family = kFamilyCompact, .loggedIn = true},
         TransmitRequest(BuildReadRequest()),
         AcceptedTransmit(ReadPage(compactBlock))},
        {"write acknowledged",
         {.loggedIn = true},
         TransmitRequest(BuildWriteRequest(full)),
         AcceptedTransmit({0x01, 0x0D, 0x00, 0x04, 0x00, 0x20, 0x80, 0x00})},
        {"write with a bad block checksum",
         {.loggedIn = true},
         TransmitRequest(badBlockChecksum),
         StatusFrame(CMD_TRANSMIT_DATA, 2)},
        {"log out", {}, logoutReset(1), StatusFrame(CMD_LOGOUT_RESET, 0)},
        {"reset", {}, logoutReset(0), StatusFrame(CMD_LOGOUT_RESET, 0)},
        {"neither log out nor reset", {}, logoutReset(7), StatusFrame(CMD_LOGOUT_RESET, 1)},
    };
    for (const Case& c : cases) {
        const auto replies = RepliesTo(c.setup, c.request);
        // This has to stop the test on a mismatch, because replies[0] is read next; it also
        // catches a second reply. The remaining cases are then not run.
        ASSERT_EQ(replies.size(), 1u) << c.what;
        // Comparing hex text makes a failure show both frames in readable form.
        EXPECT_EQ(ToHex(replies[0]), ToHex(c.reply)) << c.what;
    }
}

TEST(SimReplies, AControllerSilentOnWriteAnswersTheReadButNothingFromTheWriteOn) {
    // Logged in from the start, so the silence tested below cannot come from a missing login.
    CController controller = MakeController({kFamilyFull, true, true});
    controller.m_bSilentOnWrite = true;
    const std::vector<uint8_t> storedBefore = controller.m_block;
    // The plant gets a copy, so the local controller does not show what the requests change.
    CPlant plant({controller});
    size_t replies = 0;
    const auto send = [&](const std::vector<uint8_t>& datagram) {
        // The counter runs over the whole test; the difference is what this one datagram brought.
        const size_t before = replies;
        plant.HandleDatagram(datagram, kClient, kBroadcast, SimClock::time_point{},
                             [&](const CController&, std::span<const uint8_t>) { ++replies; });
        return replies - before;
    };
    EthernetParams changed;
    // An address unlike the default makes a stored write visible when the blocks are compared.
    changed.ip = {10, 0, 0, 1};
    EXPECT_EQ(send(TransmitRequest(BuildReadRequest())), 1u) << "a read is answered";
    EXPECT_EQ(send(TransmitRequest(BuildWriteRequest(changed))), 0u) << "the write is not";
    EXPECT_EQ(send(TransmitRequest(BuildReadRequest())), 0u) << "nor anything after it";
    // Read from the plant's own controller, not from the local one it was copied from.
    const CController& after = plant.Controllers()[0];
    EXPECT_EQ(after.m_block, storedBefore) << "the write is not stored";
    // The write and the read after it are counted; the first read was answered.
    EXPECT_EQ(after.m_counts.silenced, 2u);
    // The login present at the start is gone once the controller has fallen silent.
    EXPECT_TRUE(after.m_loggedIn.empty());
}

// A request naming a CPU ID reaches the controllers holding it, however it
// was addressed, and no other: found by hash, not by a walk of the plant.
TEST(SimReplies, ATargetedRequestReachesOnlyTheControllersHoldingItsCpuId) {
    std::vector<CController> controllers;
    for (int i = 0; i < 5; ++i) {
        CController controller = MakeController({});
        controller.m_strCpuId = i == 3 ? kCpuId : "OTHER" + std::to_string(i);
        controller.m_nAddress = 0xC6120101 + static_cast<uint32_t>(i);
        controllers.push_back(controller);
    }
    controllers.push_back(MakeController({})); // a second holder of kCpuId, last
    controllers.back().m_nAddress = 0xC6120110;
    CPlant plant(controllers);
    const std::vector<uint8_t> login = Request([](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.GenLoginData("admin", "admin", out);
    });
    const struct {
        const char* name;
        uint32_t destination;
        std::vector<uint32_t> answering;
    } cases[] = {
        {"broadcast", kBroadcast, {0xC6120104, 0xC6120110}},
        {"a holder's own address", 0xC6120110, {0xC6120110}},
        {"another controller's address", 0xC6120101, {}},
    };
    for (const auto& each : cases) {
        std::vector<uint32_t> answering;
        const DatagramOutcome outcome =
            plant.HandleDatagram(login, kClient, each.destination, SimClock::time_point{},
                                 [&](const CController& controller, std::span<const uint8_t>) {
                                     answering.push_back(controller.m_nAddress);
                                 });
        EXPECT_EQ(answering, each.answering) << each.name;
        EXPECT_EQ(outcome.fault, each.answering.empty() ? RequestFault::Target : RequestFault::None)
            << each.name;
    }
    for (const CController& controller : plant.Controllers())
        EXPECT_EQ(controller.m_counts.requests[static_cast<size_t>(RequestKind::Login)],
                  controller.m_strCpuId == kCpuId ? (controller.m_nAddress == 0xC6120110 ? 2u : 1u)
                                                  : 0u)
            << controller.m_strCpuId;
}
