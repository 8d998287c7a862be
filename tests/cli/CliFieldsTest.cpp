// The named fields of both families: text in and out, ranges, what the
// block's encoding changes, the page's checks, and reading a page reply.

#include "Fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include <string>
#include <vector>

namespace {

// Two later checks lean on these values. The MAC has no zero byte and the port is not 8001, so an
// unchanged Full() passes CheckBeforeWrite, and each refusal there comes from what the case itself
// sets.
CBlockValues Full() {
    EthernetParams params;
    params.mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    params.tcpPort = 8010;
    return CBlockValues(params);
}

CBlockValues Compact() {
    return CBlockValues(EthernetParamsCompact{});
}

// The page reply a controller sends for a read of this block.
std::vector<uint8_t> ReadReply(std::span<const uint8_t> block, bool spoilChecksum = false) {
    // The fourth byte counts what follows it: four more header bytes, the block and two checksum
    // bytes, hence size + 6. It is a single byte, so a block above 249 bytes would wrap it.
    const uint8_t header[] = {0x01, 0x0D, 0x00, static_cast<uint8_t>(block.size() + 6),
                              0x00, 0x21, 0x80, 0x00};
    std::vector<uint8_t> reply(sizeof header + block.size() + 2);
    std::copy(std::begin(header), std::end(header), reply.begin());
    std::copy(block.begin(), block.end(), reply.begin() + sizeof header);
    // The checksum covers the block alone, not the header, and goes out low byte first. Flipping
    // its lowest bit is enough to make it differ from the right one.
    const uint16_t crc = ParamBlockCrc(block) ^ (spoilChecksum ? 1 : 0);
    reply[reply.size() - 2] = static_cast<uint8_t>(crc);
    reply[reply.size() - 1] = static_cast<uint8_t>(crc >> 8);
    return reply;
}

} // namespace

// Each value is fed back as the very text Values() gave, so this catches a field whose printed
// form its own parser refuses or reads differently. A read-only field must refuse even its current
// value.
TEST(CliFieldsTest, EveryWritableFieldTakesBackWhatItShows) {
    for (const CBlockValues& start : {Full(), Compact()}) {
        for (const FieldValue& field : start.Values()) {
            const FieldInfo* info = FindField(start.GetFamily(), field.name);
            ASSERT_NE(info, nullptr) << field.name;
            CBlockValues copy = start;
            const std::string error = copy.Set(field.name, field.value);
            if (info->writable) {
                EXPECT_EQ(error, "") << field.name;
                // ChangesTo compares the whole block, so a Set that disturbed a neighbouring field
                // would fail here too.
                EXPECT_TRUE(start.ChangesTo(copy).empty()) << field.name;
            } else {
                EXPECT_NE(error.find("read-only"), std::string::npos) << field.name;
            }
        }
    }
    // The full family has 16 single fields plus six for each of eight targets, 64 in all. Adding
    // or removing a field means changing these counts.
    EXPECT_EQ(FieldsOf(Family::Full).size(), 16u + 8u * 6u);
    EXPECT_EQ(FieldsOf(Family::Compact).size(), 15u);
}

TEST(CliFieldsTest, ValuesAreCheckedAgainstTheirField) {
    struct Case {
        Family family;
        std::string name;
        std::string value;
        std::string error; // "" when taken
    };
    // The ranges are tried at their edges: 600 is taken and 601 refused for tcp.keepalive. A
    // number must fill the whole text, so "80x" fails like one out of range, and enumerated words
    // are case sensitive, so "UDP" fails where "udp" passes. An empty MAC has a message of its
    // own. The same name can exist in one family and be unknown in the other, as keepalive does.
    const Case cases[] = {
        {Family::Full, "ip", "10.0.0.1", ""},
        {Family::Full, "ip", "10.0.0", "takes an IPv4 address"},
        {Family::Full, "ip", "10.0.0.256", "takes an IPv4 address"},
        {Family::Full, "tcp.port", "65535", ""},
        {Family::Full, "tcp.port", "65536", "from 0 to 65535"},
        {Family::Full, "tcp.port", "-1", "from 0 to 65535"},
        {Family::Full, "tcp.port", "80x", "from 0 to 65535"},
        {Family::Full, "tcp.keepalive", "600", ""},
        {Family::Full, "tcp.keepalive", "601", "from 0 to 600"},
        {Family::Full, "tcp.maxclients", "9", "from 0 to 8"},
        {Family::Full, "dhcp", "yes", ""},
        {Family::Full, "dhcp", "maybe", "takes on or off"},
        {Family::Full, "mac", "02-1A-2B-3C-4D-5E", ""},
        {Family::Full, "mac", "00-1A-2B-3C-4D-5E", "MAC address ERROR!"},
        {Family::Full, "mac", "02-1A-2B", "MAC address ERROR!"},
        {Family::Full, "mac", "", "MAC ERROR!"},
        {Family::Full, "protocol", "modbus-rtu", ""},
        {Family::Full, "protocol", "none", "takes modbus-tcp-rtu or modbus-rtu"},
        {Family::Full, "target8.type", "udp", ""},
        {Family::Full, "target8.type", "UDP", "takes tcp or udp"},
        {Family::Full, "keepalive", "5", "no field \"keepalive\" in the full family"},
        {Family::Compact, "keepalive", "4", "from 5 to 60"},
        {Family::Compact, "keepalive", "60", ""},
        {Family::Compact, "timeout", "256", "from 10 to 255"},
        {Family::Compact, "socket2.mode", "client", ""},
        {Family::Compact, "socket1.mode", "client", "read-only"},
        {Family::Compact, "tcp.port", "8010", "no field \"tcp.port\" in the compact family"},
    };
    for (const Case& c : cases) {
        CBlockValues values = c.family == Family::Full ? Full() : Compact();
        const std::string error = values.Set(c.name, c.value);
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.name << "=" << c.value;
            // Get returns the field's own spelling, not the text typed: "yes" for dhcp reads back
            // as "on". The other accepted values here are already in that form.
            EXPECT_EQ(values.Get(c.name), c.name == "dhcp" ? std::string("on") : c.value) << c.name;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos)
                << c.name << "=" << c.value << ": " << error;
        }
    }
}

TEST(CliFieldsTest, AsWrittenShowsWhatTheEncodingChanges) {
    struct Case {
        std::vector<FieldValue> set;
        std::string field;
        std::string written;
    };
    // Each case sets values that Set accepts and the encoding may still drop. Clients and targets
    // share eight places: with tcp.maxclients at 3, target5 stays on (3 + 5 = 8) while target6 is
    // switched off.
    const Case cases[] = {
        {{{"tcp.keepalive", "20"}}, "tcp.keepalive", "0"}, // the TCP server is off
        {{{"tcp.enabled", "on"}, {"tcp.keepalive", "20"}}, "tcp.keepalive", "20"},
        {{{"udp.timeout", "9"}}, "udp.timeout", "0"},
        {{{"tcp.maxclients", "3"}, {"target6.enabled", "on"}}, "target6.enabled", "off"},
        {{{"tcp.maxclients", "3"}, {"target5.enabled", "on"}}, "target5.enabled", "on"},
        {{{"target1.port", "65535"}}, "target1.port", "0"},
    };
    for (const Case& c : cases) {
        CBlockValues values = Full();
        // Set has to succeed first, so that a different value below can only come from AsWritten.
        for (const FieldValue& field : c.set)
            ASSERT_EQ(values.Set(field.name, field.value), "");
        EXPECT_EQ(values.AsWritten().Get(c.field), c.written) << c.field;
    }
    // The loss is also explained to the user: the field's note names the switch that causes it.
    const FieldInfo* keepAlive = FindField(Family::Full, "tcp.keepalive");
    ASSERT_NE(keepAlive, nullptr);
    EXPECT_NE(keepAlive->encodingNote.find("tcp.enabled is off"), std::string::npos);
}

TEST(CliFieldsTest, TheFullFamilyChecksWhatThePageChecks) {
    struct Case {
        std::vector<FieldValue> set;
        std::string refusal; // "" when it may be written
    };
    // These are rules Set does not apply, since 8001 and 8002 are valid port numbers by
    // themselves. The 8001 refusal holds even with the TCP server off, and the last case needs two
    // fields to be seen together.
    const Case cases[] = {
        {{}, ""},
        {{{"tcp.port", "8001"}},
         "The port: 8001 is used by PLC internally, please change to another!"},
        {{{"tcp.port", "8001"}, {"tcp.enabled", "off"}}, "The port: 8001"},
        {{{"tcp.port", "8002"}, {"web.port", "8002"}},
         "The TCP port and the WEB port must not be the same"},
    };
    for (const Case& c : cases) {
        CBlockValues values = Full();
        for (const FieldValue& field : c.set)
            ASSERT_EQ(values.Set(field.name, field.value), "");
        const std::string refusal = values.CheckBeforeWrite();
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
    // Built from the parameters directly, so Set's own MAC check plays no part. Only the second
    // byte is zero, which shows that one zero byte is enough, and port 8010 keeps the port rule
    // out of the way.
    EthernetParams zeroMac;
    zeroMac.tcpPort = 8010;
    zeroMac.mac = {0x02, 0x00, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_NE(CBlockValues(zeroMac).CheckBeforeWrite().find("MAC address ERROR!"),
              std::string::npos);
    // Port 8001, refused in the full family, passes here.
    EthernetParamsCompact compact;
    compact.socket1Port = 8001;
    EXPECT_EQ(CBlockValues(compact).CheckBeforeWrite(), "") << "the compact page checks nothing";
}

TEST(CliFieldsTest, ReadBlockReplyDecodesOrSaysWhyNot) {
    const auto full = Full().EncodedBlock();
    const auto compact = Compact().EncodedBlock();

    const ReadBlockResult read = ReadBlockReply(Family::Full, ReadReply(full));
    ASSERT_TRUE(read.values) << read.error;
    EXPECT_EQ(read.block, full);
    // The decoded values are compared with AsWritten(), not with Full() itself, because the block
    // only holds what survives the encoding.
    EXPECT_TRUE(read.values->ChangesTo(Full().AsWritten()).empty());

    EXPECT_EQ(ReadBlockReply(Family::Compact, ReadReply(compact)).block, compact);

    struct Case {
        Family family;
        std::vector<uint8_t> reply;
        std::string error;
    };
    // Each reply is wrong in one way. The compact reply read as full has a good checksum, so it
    // must fail on its length. The acknowledgement is a bare eight-byte header with 0x20 where a
    // read has 0x21, and the last reply ends before the header is complete.
    const Case cases[] = {
        {Family::Full, ReadReply(full, true), "wrong checksum (Checksum ERROR!)"},
        {Family::Compact, ReadReply(compact, true), "wrong checksum (校验错误!)"},
        {Family::Full, ReadReply(compact), "has 34 bytes, not the 183 of the full family"},
        {Family::Compact,
         {0x01, 0x0D, 0x00, 0x04, 0x00, 0x20, 0x80, 0x00},
         "answered with a write acknowledgement"},
        {Family::Full, {0x01, 0x0D, 0x00}, "carries no block"},
    };
    for (const Case& c : cases) {
        const ReadBlockResult result = ReadBlockReply(c.family, c.reply);
        EXPECT_FALSE(result.values);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

// The gateway is set before the ip but listed after it, so the order is that of the fields and not
// of the Set calls.
TEST(CliFieldsTest, ChangesListFieldsInOrder) {
    CBlockValues changed = Full();
    ASSERT_EQ(changed.Set("gateway", "10.0.0.254"), "");
    ASSERT_EQ(changed.Set("ip", "10.0.0.1"), "");
    const auto changes = Full().ChangesTo(changed);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, "ip");
    EXPECT_EQ(changes[0].from, "192.169.0.201");
    EXPECT_EQ(changes[0].to, "10.0.0.1");
    EXPECT_EQ(changes[1].name, "gateway");
    // An empty list therefore does not prove two blocks equal; callers must know that both are of
    // one family.
    EXPECT_TRUE(Full().ChangesTo(Compact()).empty()) << "families are not compared";
}

TEST(CliFieldsTest, TheManualNamesEveryField) {
    std::ifstream file(CORVIAN_MAN_PAGE);
    // Stop here if the page cannot be opened, or every field below would be reported as missing.
    ASSERT_TRUE(file) << CORVIAN_MAN_PAGE;
    const std::string manual{std::istreambuf_iterator<char>(file), {}};
    for (const Family family : {Family::Full, Family::Compact}) {
        for (const FieldInfo& info : FieldsOf(family)) {
            // The eight targets are documented once, as targetN.
            const std::string name =
                std::regex_replace(info.name, std::regex("^target[1-8]"), "targetN");
            // Both searches look for exact text anywhere in the page, so rewording a field's
            // values in the code fails this test until the manual has the same wording.
            // target8.type is looked up as targetN.type.
            EXPECT_NE(manual.find(name), std::string::npos) << name;
            EXPECT_NE(manual.find(info.values), std::string::npos) << name << " " << info.values;
        }
    }
}
