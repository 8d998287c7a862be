/*
 * Checks which datagrams ScreenReply lets through and which cause it gives for the others. Test
 * frames are built with Reply, wrapped in a real envelope, turned into a ReceivedDatagram and
 * screened against one OEM code. A case thus passes through envelope, checksum, fields, command
 * code and OEM code, and the expected value names the stage that refuses it. A few datagrams are
 * damaged after wrapping or written by hand.
 */
#include "protocol/ReplyScreen.h"

#include "protocol/OemCode.h"
#include "support/ReplyFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::array<uint8_t, 4> kSender{198, 18, 1, 9};
// Being a compile-time constant lets kOem + 1 stand in a braced list of bytes; a run-time int
// would be a narrowing error there.
constexpr uint8_t kOem = 0x21;
const std::vector<uint8_t> kMac = {2, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<uint8_t> SearchReply(const std::vector<uint8_t>& extension = {}) {
    std::vector<uint8_t> fields = Concat({Text("PLC"), Text("CPU-1"), kMac, extension});
    return Reply(CMD_SEARCH, fields);
}

std::vector<uint8_t> Wrapped(const std::vector<uint8_t>& frame) {
    std::array<uint8_t, 1024> envelope{};
    // Wrap must succeed, since its result is used as an offset: a frame may have up to 1024 - 3 =
    // 1021 bytes.
    const int length = CDeviceManager(1).Wrap(frame, envelope);
    return {envelope.begin(), envelope.begin() + length};
}

ReplyRejection Screen(const std::vector<uint8_t>& datagram) {
    return ScreenReply(ReceivedDatagram::FromDatagram(kSender, 5000, datagram), kOem);
}

TEST(ReplyScreen, PassesWhatReplyProcessingHandlesAndNamesWhyNot) {
    std::vector<uint8_t> badChecksum = Wrapped(SearchReply());
    // The key cancels out under XOR, so the checksum's last byte changes by 0x5A whichever key was
    // drawn.
    badChecksum.back() ^= 0x5A;
    std::vector<uint8_t> overlong = Wrapped(SearchReply());
    overlong[1] += 20; // announces more than came
    // A long transmit reply: its record's length byte wraps.
    std::vector<uint8_t> page(189, 0xA5);
    // The fields alone take 101 + 2 + 189 = 292 bytes.
    const std::vector<uint8_t> longTransmit =
        Wrapped(Reply(CMD_TRANSMIT_DATA, Concat({Text(std::string(100, 'C')), {0, 189}, page})));
    // From 252 bytes on, the 4 address bytes push the record's length past 255, so this case
    // passes only if the real length is used.
    ASSERT_GT(longTransmit.size(), 252u);

    // Checksum also covers frames whose length field is unusable. The random bytes have key 0x77,
    // so the frame starts with 0x12 ^ 0x77 = 0x65 and 0x99 ^ 0x77 = 0xEE, a length far beyond the
    // data. A status of 1 is no reason to refuse, and a search reply without the extension has no
    // OEM code to compare.
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        ReplyRejection expected;
    } cases[] = {
        {"search reply without the extension", Wrapped(SearchReply()), ReplyRejection::None},
        {"search reply of the module's OEM code", Wrapped(SearchReply({0, kOem, 0, 1, 2, 3, 4})),
         ReplyRejection::None},
        {"login reply", Wrapped(Reply(CMD_LOGIN, Concat({Text("CPU-1"), {0}}))),
         ReplyRejection::None},
        {"set-password reply", Wrapped(Reply(CMD_SET_PASSWORD, Concat({Text("CPU-1"), {1}}))),
         ReplyRejection::None},
        {"log-out reply", Wrapped(Reply(CMD_LOGOUT_RESET, Concat({Text("CPU-1"), {0}}))),
         ReplyRejection::None},
        {"transmit reply longer than a length byte counts", longTransmit, ReplyRejection::None},
        {"empty datagram", {}, ReplyRejection::Unwrap},
        {"two bytes", {0, 1}, ReplyRejection::Unwrap},
        {"announces more than came", overlong, ReplyRejection::Unwrap},
        {"random bytes",
         {0x00, 0x09, 0x77, 0x12, 0x99, 0x01, 0x02, 0x03},
         ReplyRejection::Checksum},
        {"bad checksum", badChecksum, ReplyRejection::Checksum},
        {"empty frame", {0x00, 0x01, 0x33}, ReplyRejection::Checksum},
        {"text running past the checksum",
         Wrapped(Reply(CMD_SEARCH, Concat({Text("N"), {60, 'c'}}))), ReplyRejection::Fields},
        {"transmit data count past the checksum",
         Wrapped(Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-1"), {0, 200, 1}}))),
         ReplyRejection::Fields},
        {"status missing", Wrapped(Reply(CMD_LOGIN, Text("CPU-1"))), ReplyRejection::Fields},
        {"command code 0", Wrapped(Reply(0, {1, 2, 3})), ReplyRejection::CommandCode},
        {"command code 7", Wrapped(Reply(7, {1, 2, 3})), ReplyRejection::CommandCode},
        {"foreign OEM code", Wrapped(SearchReply({0, kOem + 1, 0, 1, 2, 3, 4})),
         ReplyRejection::ForeignOem},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Screen(c.datagram), c.expected) << c.what;
}

TEST(ReplyScreen, CausesHaveNames) {
    // The names are C strings, so the characters are compared and not the pointers.
    EXPECT_STREQ(RejectionName(ReplyRejection::Checksum), "bad checksum");
    EXPECT_STREQ(RejectionName(ReplyRejection::CommandCode), "command code outside 1 to 5");
}

} // namespace
