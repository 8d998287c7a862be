/*
 * Feeds hand-built reply frames to the parsers and checks the text that goes to the log. Reply
 * puts a command code and fields into a frame, Text and Concat build the fields, and
 * ParseSearchReply, ParseStatusReply or ParseTransmitReply returns the decoded values or an empty
 * optional. The log tests compare HexTextInto and RequestLogText with the plain output of HexText,
 * so a change to that format reaches them all.
 */
#include "protocol/ReplyParser.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "support/Bytes.h"
#include "support/ReplyFrames.h"

#include <gtest/gtest.h>

namespace {

// The address in a parsed search reply comes from this argument and not from the frame.
const std::array<uint8_t, 4> kSender{198, 18, 1, 3};
const std::vector<uint8_t> kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x5E};

} // namespace

TEST(SearchReply, WithAndWithoutTheModelExtension) {
    // A text is a length byte followed by its characters; the MAC follows the two texts as six
    // bare bytes.
    const auto plain =
        ParseSearchReply(Reply(1, Concat({Text("PLC-1"), Text("CPU001"), kMac})), kSender);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "PLC-1");
    EXPECT_EQ(plain->cpuId, "CPU001");
    EXPECT_EQ(FormatMac(plain->mac), "02-11-22-33-44-5E");
    EXPECT_EQ(FormatAddress(plain->address), "198.18.1.3");
    EXPECT_FALSE(plain->hasExtension);
    EXPECT_EQ(plain->model, 0);

    // The extension is seven bytes behind the MAC: model, OEM code, variant and four extra bytes.
    const auto extended = ParseSearchReply(
        Reply(1, Concat({Text("PLC-2"), Text("CPU002"), kMac, {1, 0x02, 7, 9, 8, 7, 6}})), kSender);
    ASSERT_TRUE(extended);
    EXPECT_TRUE(extended->hasExtension);
    EXPECT_EQ(extended->model, 1);
    EXPECT_EQ(extended->oemCode, 0x02);
    EXPECT_EQ(extended->variant, 7);
    EXPECT_EQ(extended->extra, (std::array<uint8_t, 4>{9, 8, 7, 6}));
}

TEST(SearchReply, AnExtensionOfSixBytesTakesItsLastFromTheChecksum) {
    const std::vector<uint8_t> frame =
        Reply(1, Concat({Text("PLC-6"), Text("CPU006"), kMac, {1, 0x02, 7, 9, 8, 7}}));
    const auto info = ParseSearchReply(frame, kSender);
    ASSERT_TRUE(info) << "listed, not refused";
    EXPECT_TRUE(info->hasExtension);
    EXPECT_EQ(info->model, 1);
    EXPECT_EQ(info->oemCode, 0x02);
    EXPECT_EQ(info->variant, 7);
    // The checksum is the last two bytes, so size() - 2 is the byte right behind the six extension
    // bytes, where the seventh would be.
    const uint8_t firstChecksumByte = frame[frame.size() - 2];
    EXPECT_EQ(info->extra, (std::array<uint8_t, 4>{9, 8, 7, firstChecksumByte}));

    // Five bytes are no extension; the reply is listed without one.
    const auto five = ParseSearchReply(
        Reply(1, Concat({Text("PLC-5"), Text("CPU005"), kMac, {1, 0x02, 7, 9, 8}})), kSender);
    // The limit lies between five and six bytes: with five the model stays 0, although a 1 was
    // sent in its place.
    ASSERT_TRUE(five);
    EXPECT_FALSE(five->hasExtension);
    EXPECT_EQ(five->model, 0);
}

TEST(SearchReply, TextsFollowTheRuleOfOneHundredAndStopAtZero) {
    // A length byte of 120 counts as 100; reading goes on after those 100.
    std::vector<uint8_t> longName = {120};
    // Only 100 characters follow the 120. A reader that moved on by 120 would swallow the CPU ID
    // and the start of the MAC.
    longName.insert(longName.end(), 100, 'n');
    const auto info = ParseSearchReply(
        Reply(1, Concat({longName, Text(std::string("AB\0CD", 5)), kMac})), kSender);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, std::string(100, 'n'));
    // The zero ends the text but not the field: all five announced bytes are passed over, or the
    // MAC would start at 0, 'C', 'D' and its last byte would not be 0x5E.
    EXPECT_EQ(info->cpuId, "AB");
    EXPECT_EQ(info->mac[5], 0x5E);
}

TEST(Replies, FieldsThatRunPastTheChecksumAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"search: CPU ID announced longer than the frame",
         Reply(1, Concat({Text("N"), {50, 'a'}}))},
        {"search: MAC cut short", Reply(1, Concat({Text("N"), Text("C"), {1, 2, 3}}))},
        {"login: no status", Reply(2, Text("CPU001"))},
        {"transmit: data count beyond the frame", Reply(4, Concat({Text("C"), {0, 200, 1, 2}}))},
        {"length field below the fields", Hex("00 05 02 12 34")},
    };
    // The parsers return different optional types, so the lambda reduces them to a bool. It
    // selects by the command byte behind the two length bytes; codes other than search and
    // transmit go to the status parser.
    auto parses = [](const std::vector<uint8_t>& frame) {
        switch (frame[2]) {
        case CMD_SEARCH:
            return ParseSearchReply(frame, kSender).has_value();
        case CMD_TRANSMIT_DATA:
            return ParseTransmitReply(frame).has_value();
        default:
            return ParseStatusReply(frame).has_value();
        }
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parses(c.frame)) << c.what;
}

TEST(Replies, StatusAndTransmitData) {
    const auto login = ParseStatusReply(Reply(2, Concat({Text("CPU001"), {2}})));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->firstText, "CPU001");
    // The status is handed on as received; a value other than 0 is still a parsed reply.
    EXPECT_EQ(login->status, 2);

    // Behind the CPU ID come status 0, the data count 3 and then the three data bytes.
    const auto transmit = ParseTransmitReply(Reply(4, Concat({Text("CPU001"), {0, 3, 7, 8, 9}})));
    ASSERT_TRUE(transmit);
    EXPECT_EQ(transmit->status, 0);
    EXPECT_EQ(transmit->data, (std::vector<uint8_t>{7, 8, 9}));

    // This reply ends after its status. It has no data count, and is accepted with empty data.
    const auto refused = ParseTransmitReply(Reply(4, Concat({Text("CPU001"), {1}})));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 1);
    EXPECT_TRUE(refused->data.empty());
}

// The text written in place is HexText's, whole when there is room, cut
// at a whole byte and terminated when there is not.
TEST(LogText, HexTextIntoGivesHexTextsBytes) {
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    std::array<char, kRecordHexTextSize> out{};
    for (const size_t count : {size_t{0}, size_t{1}, size_t{61}, size_t{1020}, size_t{1024}}) {
        const auto part = std::span<const uint8_t>(bytes).first(count);
        out.fill('x'); // no terminator but the one written
        // Three characters per byte, without the terminator: 1024 bytes return 3072 and need 3073
        // characters of room.
        EXPECT_EQ(HexTextInto(part, out), count * 3);
        EXPECT_EQ(std::string(out.data()), HexText(part)) << count;
    }
    std::array<char, 8> small{};
    small.fill('x');
    // Three bytes need 9 characters and a terminator. In 8 there is room for two whole groups, 6
    // characters, and the zero behind them.
    EXPECT_EQ(HexTextInto(Hex("00 0a FF"), small), 6u);
    EXPECT_EQ(std::string(small.data()), "00 0A ");
    // With no room at all, not even a terminator can be written.
    EXPECT_EQ(HexTextInto(Hex("00"), std::span<char>()), 0u);
}

TEST(LogText, HexTextAndMaskedCredentials) {
    EXPECT_EQ(HexText(Hex("00 0a FF")), "00 0A FF ");
    EXPECT_EQ(HexText({}), "");

    const CDeviceManager manager(0x1234, "A1");
    std::array<uint8_t, 100> frame{}, envelope{};
    const int frameLength = manager.GenLoginData("bob", "secret", frame);
    ASSERT_GT(frameLength, 0);
    const int envelopeLength = manager.Wrap(std::span(frame).first(frameLength), envelope);
    const auto wrapped = std::span<const uint8_t>(envelope).first(envelopeLength);
    // The credentials sit in the XORed part of the envelope, so finding them takes the key, while
    // the text printed is that of the envelope's own bytes.
    const std::string logged = RequestLogText(wrapped);
    // 3 user bytes, 6 password bytes and the checksum masked; the rest as is.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '*'), 2 * (9 + 2));
    // The checksum is calculated over the credentials as well, and is starred with them.
    EXPECT_EQ(logged.substr(logged.size() - 6), "** ** ");
    // Two stars replace two hex digits and the spaces stay, so columns line up with the unmasked
    // text.
    EXPECT_EQ(logged.size(), HexText(wrapped).size());
    // Nine characters are the two length bytes and the key, which stay readable.
    EXPECT_EQ(logged.substr(0, 9), HexText(wrapped.first(3)));

    const int setLength = manager.BuildSetPassword("o", "op", "n", "npw", frame);
    const int setEnvelope = manager.Wrap(std::span(frame).first(setLength), envelope);
    const std::string setLogged = RequestLogText(std::span(envelope).first(setEnvelope));
    // The four texts have 1 + 2 + 1 + 3 = 7 characters; with two checksum bytes that makes 18
    // stars.
    EXPECT_EQ(std::count(setLogged.begin(), setLogged.end(), '*'), 2 * (7 + 2));

    const int logoutLength = manager.BuildLogoutReset(1, frame);
    const int logoutEnvelope = manager.Wrap(std::span(frame).first(logoutLength), envelope);
    const auto logout = std::span<const uint8_t>(envelope).first(logoutEnvelope);
    EXPECT_EQ(RequestLogText(logout), HexText(logout)) << "nothing secret in a log-out";
}
