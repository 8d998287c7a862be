/*
 * Holds the encoding and decoding of the two Ethernet parameter blocks, 183 bytes full and 34
 * bytes compact, to fixed byte offsets and to their read and write rules. Whole blocks written as
 * hex text pin the defaults, single changed bytes pin the rules, and random values check that
 * decoding undoes encoding. The reply tests wrap encoded blocks with PageReply, which takes its
 * checksum from ParamBlockCrc, so that function is itself held to check values and to a bit-wise
 * form.
 */
#include "config/EthernetParams.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The bit-wise definition of the block checksum, to hold the byte-wise form to.
uint16_t BitwiseParamCrc(std::span<const uint8_t> bytes) {
    // Empty input returns this start value unchanged, which is what ParamBlockCrc({}) is expected
    // to give.
    uint16_t crc = 0x00F0;
    for (uint8_t b : bytes) {
        // The byte enters at the top and is worked off from its high bit, and the casts drop what
        // is shifted past 16 bits. For a single 0x00 byte the start value 0x00F0 is shifted eight
        // times without its top bit ever being set, which gives 0xF000.
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// A page reply as the transmit reply hands it over: three unexamined bytes,
// the count, the command, two unexamined bytes, the block, its checksum.
std::vector<uint8_t> PageReply(uint16_t command, std::span<const uint8_t> block) {
    // The count covers the block and six more bytes: 189 for the full block, 40 for the compact
    // one, 6 for a write acknowledgement without a block. It is a single byte, so a block may have
    // at most 249 bytes here.
    std::vector<uint8_t> reply = {0xAA,
                                  0xBB,
                                  0xCC,
                                  static_cast<uint8_t>(block.size() + 6),
                                  static_cast<uint8_t>(command >> 8),
                                  static_cast<uint8_t>(command),
                                  0x00,
                                  0x00};
    reply.reserve(reply.size() + block.size() + 2);
    reply.insert(reply.end(), block.begin(), block.end());
    const uint16_t crc = ParamBlockCrc(block);
    // The checksum goes low byte first, unlike the command, which goes high byte first. An empty
    // block ends in F0 00.
    reply.push_back(static_cast<uint8_t>(crc));
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    return reply;
}

// Reads four bytes, low byte first, so 4D 00 00 00 gives 77. The top byte is made unsigned before
// its shift, because a value of 0x80 or more would otherwise reach the sign bit of an int. at + 3
// must lie within bytes.
uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The page defaults as the blocks carry them, field by field: every offset
// and every default value of both layouts.
constexpr const char* kDefaultFullBlock =
    "00"                                  // 0 DHCP off
    "C0 A9 00 C9 FF FF FF 00 C0 A9 00 01" // 1 address, mask, gateway
    "01 40 1F"                            // 13 web server on, port 8000
    "00 00 00 00 00 00 00 00"             // 16 reserved
    "00 00 41 1F"                         // 24 max clients, TCP server off, port 8001
    "00 00 00 00 00 00 00 00"             // 28 TCP keep-alive and timeout: 0 while off
    "00 42 1F 00 00 00 00"                // 36 UDP server off, port 8002, timeout 0
    "08"                                  // 43 target count
    "00 00 00 00 00 00 00 00"             // 44 targets enabled
    "00 00 00 00 00 00 00 00"             // 52 target types: TCP
    "C0 A9 00 CA C0 A9 00 CB C0 A9 00 CC C0 A9 00 CD"
    "C0 A9 00 CE C0 A9 00 CF C0 A9 00 D0 C0 A9 00 D1" // 60 target addresses
    "41 1F 42 1F 43 1F 43 1F 44 1F 45 1F 46 1F 47 1F" // 92 target ports
    "03 00 00 00 03 00 00 00 03 00 00 00 03 00 00 00"
    "03 00 00 00 03 00 00 00 03 00 00 00 03 00 00 00" // 108 target keep-alives
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // 140 target timeouts
    "02 11 22 33 44 55"                               // 172 MAC (set for the test)
    "00 00 02 00 00";                                 // 178 reserved, protocol 2, reserved

// The number that starts each remark is the offset of the row's first byte, and the rows add up to
// 34 bytes. Ports go low byte first: 40 1F is 0x1F40, or 8000. A default changed in
// EthernetParamsCompact must be changed here too.
constexpr const char* kDefaultCompactBlock =
    "02"                                  // 0 flags: DHCP off
    "C0 A8 00 C9 FF FF FF 00 C0 A8 00 01" // 1 address, mask, gateway
    "01 05 0A"                            // 13 constant, keep-alive, timeout
    "01 40 1F"                            // 16 socket 1: TCP server, port 8000
    "00 00 00 00 00 00"                   // 19 reserved
    "00 41 1F 42 1F C0 A8 00 CA";         // 25 socket 2: off, ports 8001 and 8002, address

} // namespace

TEST(ParamBlockCrc, CheckValuesAndBitwiseDefinition) {
    EXPECT_EQ(ParamBlockCrc(Ascii("123456789")), 0x7C4E);
    EXPECT_EQ(ParamBlockCrc(Ascii("abc")), 0x8E17);
    EXPECT_EQ(ParamBlockCrc({}), 0x00F0);
    // The fixed seed gives the same bytes on every run. Among the lengths, 34 and 183 are the
    // sizes of the two blocks.
    std::mt19937 random(3);
    for (int length : {1, 2, 34, 183, 255}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data)
            b = static_cast<uint8_t>(random());
        EXPECT_EQ(ParamBlockCrc(data), BitwiseParamCrc(data)) << length;
    }
}

TEST(PageRequests, ReadAndWriteShapes) {
    EXPECT_EQ(ToHex(BuildReadRequest()), "0D 00 21");

    const std::vector<uint8_t> full = BuildWriteRequest(EthernetParams{});
    // 8 header bytes, 183 block bytes and 2 checksum bytes. The B9 in the header is 185, the block
    // together with its checksum.
    ASSERT_EQ(full.size(), 193u);
    EXPECT_EQ(ToHex(std::span(full).first(8)), "0D 00 20 00 B9 00 00 00");
    // The checksum covers the block alone, not the header, and starts right after the block at 8 +
    // 183 = 191.
    const uint16_t fullCrc = ParamBlockCrc(std::span(full).subspan(8, 183));
    EXPECT_EQ(full[191], static_cast<uint8_t>(fullCrc));
    EXPECT_EQ(full[192], static_cast<uint8_t>(fullCrc >> 8));

    const std::vector<uint8_t> compact = BuildWriteRequest(EthernetParamsCompact{});
    // The same shape with the smaller block: 8 + 34 + 2 bytes, and a header count of 0x24, which
    // is 36 or 34 + 2.
    ASSERT_EQ(compact.size(), 44u);
    EXPECT_EQ(ToHex(std::span(compact).first(8)), "0D 00 20 00 24 00 00 00");
    EXPECT_EQ(ToHex(std::span(compact).subspan(8, 34)), ToHex(Hex(kDefaultCompactBlock)));
    const uint16_t compactCrc = ParamBlockCrc(std::span(compact).subspan(8, 34));
    EXPECT_EQ(compact[42], static_cast<uint8_t>(compactCrc));
    EXPECT_EQ(compact[43], static_cast<uint8_t>(compactCrc >> 8));
}

// Sets values that the encoder has to suppress or cut and checks the bytes they leave, then
// switches the servers on to show that the same values come through. The suppressed values must
// not be zero, or the first half would prove nothing.
TEST(EthernetParams, WriteRules) {
    EthernetParams p;
    p.tcpServer = false;
    p.tcpKeepAlive = 77;
    p.tcpTimeout = 88;
    p.udpServer = false;
    p.udpTimeout = 99;
    p.maxClients = 3;
    p.targets[6].enabled = true; // seventh target: beyond the 5 that 3 clients leave
    p.targets[4].enabled = true; // fifth: still usable
    p.targets[2].udp = true;
    p.webPort = 0x12345; // wider than the field: cut to 16 bits
    p.protocolEntry = kNoProtocolEntry;
    p.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const auto block = EncodeBlock(p);

    // TCP keep-alive and timeout take four bytes each from offset 28, the UDP timeout four from
    // offset 39. With the servers off, 77, 88 and 99 must not appear there.
    EXPECT_EQ(ToHex(std::span(block).subspan(28, 8)), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(ToHex(std::span(block).subspan(39, 4)), "00 00 00 00");
    EXPECT_EQ(block[24], 3);
    EXPECT_EQ(block[43], 5) << "target count is 8 minus max clients";
    // Target flags start at offset 44, one byte each. Index 6 goes out as 0 although its flag is
    // set, while index 4, the last usable one, keeps its 1.
    EXPECT_EQ(block[44 + 6], 0);
    EXPECT_EQ(block[44 + 4], 1);
    EXPECT_EQ(block[52 + 2], 1);
    // 0x12345 is cut to 0x2345 and written low byte first, as 45 23.
    EXPECT_EQ(ToHex(std::span(block).subspan(14, 2)), "45 23");
    EXPECT_EQ(block[180], 1) << "no protocol entry chosen writes MODBUS-RTU";
    EXPECT_EQ(ToHex(std::span(block).subspan(172, 6)), "02 11 22 33 44 55");

    p.tcpServer = true;
    p.udpServer = true;
    p.protocolEntry = 0;
    const auto on = EncodeBlock(p);
    EXPECT_EQ(Le32(on, 28), 77u);
    EXPECT_EQ(Le32(on, 32), 88u);
    EXPECT_EQ(Le32(on, 39), 99u);
    // The byte is not the entry number: entry 0 is written as 2, entry 1 as 1.
    EXPECT_EQ(on[180], 2);

    // Defaults: the page's values before anything is read.
    EthernetParams defaults;
    // The expected text contains this MAC, so it has to be set before the blocks are compared.
    defaults.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(ToHex(EncodeBlock(defaults)), ToHex(Hex(kDefaultFullBlock)));
}

TEST(EthernetParams, FullBlockReadRules) {
    // Starts from an encoded default block and overwrites only the given offsets, so a check
    // depends on just the bytes it names and on the defaults around them.
    auto decodeWith = [](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        auto block = EncodeBlock(EthernetParams{});
        for (auto [at, value] : bytes)
            block[at] = value;
        return DecodeFullBlock(block);
    };
    EXPECT_EQ(decodeWith({{24, 9}}).maxClients, 0) << "max clients above 8 reads as 0";
    EXPECT_EQ(decodeWith({{24, 8}}).maxClients, 8);
    // FF FF is the one special port value. 00 80 is 0x8000, which must come out as 32768 and not
    // as a negative number.
    EXPECT_EQ(decodeWith({{92, 0xFF}, {93, 0xFF}}).targets[0].port, 0u) << "target port FF FF";
    EXPECT_EQ(decodeWith({{92, 0x00}, {93, 0x80}}).targets[0].port, 32768u);
    // Only all four bytes at FF read as 0. The round-trip test relies on 0xFFFFFFFE being kept.
    EXPECT_EQ(decodeWith({{108, 0xFF}, {109, 0xFF}, {110, 0xFF}, {111, 0xFF}}).targets[0].keepAlive,
              0u);
    EXPECT_EQ(decodeWith({{0, 2}}).dhcp, false) << "only 1 counts as on";
    EXPECT_EQ(decodeWith({{0, 1}}).dhcp, true);
    EXPECT_EQ(decodeWith({{52 + 3, 5}}).targets[3].udp, true) << "any non-zero type is UDP";
    // The reverse of the write rule: 2 gives entry 0 and 1 gives entry 1, while 0 gives no entry.
    EXPECT_EQ(decodeWith({{180, 0}}).protocolEntry, kNoProtocolEntry);
    EXPECT_EQ(decodeWith({{180, 1}}).protocolEntry, 1);
    EXPECT_EQ(decodeWith({{180, 2}}).protocolEntry, 0);

    // Keep-alive and timeouts are read only while their server is on.
    const auto tcpOff = decodeWith({{25, 0}, {28, 5}, {32, 6}});
    EXPECT_EQ(tcpOff.tcpKeepAlive, 0u);
    EXPECT_EQ(tcpOff.tcpTimeout, 0u);
    const auto tcpOn = decodeWith({{25, 1}, {28, 5}, {32, 6}});
    EXPECT_EQ(tcpOn.tcpKeepAlive, 5u);
    EXPECT_EQ(tcpOn.tcpTimeout, 6u);
    // The server is on here, so the 0 comes from the FF rule and not from the server flag.
    const auto tcpUnset = decodeWith({{25, 1}, {28, 0xFF}, {29, 0xFF}, {30, 0xFF}, {31, 0xFF}});
    EXPECT_EQ(tcpUnset.tcpKeepAlive, 0u);
    EXPECT_EQ(decodeWith({{36, 0}, {39, 7}}).udpTimeout, 0u);
    EXPECT_EQ(decodeWith({{36, 1}, {39, 7}}).udpTimeout, 7u);

    // A protocol byte of 0 read, then written back, gives MODBUS-RTU.
    EXPECT_EQ(EncodeBlock(decodeWith({{180, 0}}))[180], 1);
}

TEST(EthernetParams, CompactReadRules) {
    auto decodeWith = [](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        auto block = EncodeBlock(EthernetParamsCompact{});
        for (auto [at, value] : bytes)
            block[at] = value;
        return DecodeCompactBlock(block);
    };
    // In the compact layout DHCP is the 0x04 bit of the flags byte. 0x02, the value of the default
    // block, reads as off.
    EXPECT_TRUE(decodeWith({{0, 0x04}}).dhcp);
    EXPECT_FALSE(decodeWith({{0, 0x02}}).dhcp);
    // 0x06 turns on client and UDP together. Further down, 0x05 on socket 2 turns on enabled and
    // UDP but leaves client off, which tells the 0x02 bit from the 0x04 bit.
    const auto socket1 = decodeWith({{16, 0x06}});
    EXPECT_TRUE(socket1.socket1Client);
    EXPECT_TRUE(socket1.socket1Udp);
    const auto socket2 = decodeWith({{25, 0x05}});
    EXPECT_TRUE(socket2.socket2Enabled);
    EXPECT_FALSE(socket2.socket2Client);
    EXPECT_TRUE(socket2.socket2Udp);
    // Differs from the target ports of the full layout, where FF FF reads as 0.
    EXPECT_EQ(decodeWith({{17, 0xFF}, {18, 0xFF}}).socket1Port, 0xFFFFu) << "taken at face value";

    EthernetParamsCompact wide;
    wide.keepAlive = 0x105; // wider than its byte: cut to 8 bits
    // Offset 14 is the keep-alive byte, and 0x105 keeps only its low eight bits, 0x05.
    EXPECT_EQ(EncodeBlock(wide)[14], 0x05);
}

// Draws only values that both directions keep. The limits below follow the read and write rules,
// so a changed rule may need a changed range here.
TEST(EthernetParams, EncodeThenDecodeKeepsEveryValueInRange) {
    std::mt19937 random(2026);
    // Both ends are included, so pick(0, 1) yields either flag value.
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
    };
    auto address = [&] {
        return Ipv4Bytes{static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                         static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))};
    };
    for (int round = 0; round < 200; ++round) {
        EthernetParams p;
        p.dhcp = pick(0, 1);
        p.ip = address();
        p.mask = address();
        p.gateway = address();
        p.webServer = pick(0, 1);
        p.webPort = pick(0, 0xFFFF);
        p.maxClients = static_cast<int>(pick(0, 8));
        p.tcpServer = pick(0, 1);
        p.tcpPort = pick(0, 0xFFFF);
        // Must be 0 while the server is off, since the encoder writes 0 then. The range stops at
        // 0xFFFFFFFE because 0xFFFFFFFF reads back as 0.
        p.tcpKeepAlive = p.tcpServer ? pick(0, 0xFFFFFFFE) : 0;
        p.tcpTimeout = p.tcpServer ? pick(0, 0xFFFFFFFE) : 0;
        p.udpServer = pick(0, 1);
        p.udpPort = pick(0, 0xFFFF);
        p.udpTimeout = p.udpServer ? pick(0, 0xFFFFFFFE) : 0;
        for (int i = 0; i < 8; ++i) {
            EthernetTarget& t = p.targets[i];
            // Only indices below 8 - maxClients may be on, for example 0 to 4 with three clients.
            // A higher one would be written as off and come back different.
            t.enabled = i < 8 - p.maxClients && pick(0, 1);
            t.udp = pick(0, 1);
            t.ip = address();
            // 0xFFFF is left out because a target port of FF FF reads as 0. The web, TCP and UDP
            // server ports above do include it.
            t.port = pick(0, 0xFFFE);
            t.keepAlive = pick(0, 0xFFFFFFFE);
            t.timeout = pick(0, 0xFFFFFFFE);
        }
        for (uint8_t& b : p.mac)
            b = static_cast<uint8_t>(pick(0, 255));
        // Only entries 0 and 1 come back as they were. kNoProtocolEntry would return as 1.
        p.protocolEntry = static_cast<int>(pick(0, 1));
        ASSERT_EQ(DecodeFullBlock(EncodeBlock(p)), p) << round;

        EthernetParamsCompact c;
        c.dhcp = pick(0, 1);
        c.ip = address();
        c.mask = address();
        c.gateway = address();
        // Keep-alive and timeout have one byte each in this layout, so values above 255 would be
        // cut and fail the comparison.
        c.keepAlive = pick(5, 60);
        c.timeout = pick(10, 255);
        c.socket1Client = pick(0, 1);
        c.socket1Udp = pick(0, 1);
        c.socket1Port = pick(0, 0xFFFF);
        c.socket2Enabled = pick(0, 1);
        c.socket2Client = pick(0, 1);
        c.socket2Udp = pick(0, 1);
        c.socket2SourcePort = pick(0, 0xFFFF);
        c.socket2DestPort = pick(0, 0xFFFF);
        c.socket2DestIp = address();
        ASSERT_EQ(DecodeCompactBlock(EncodeBlock(c)), c) << round;
    }
}

TEST(PageReply, StatusByCommandCountAndChecksum) {
    EthernetParams written;
    written.tcpServer = true; // so that its keep-alive reads back
    written.webPort = 8080;
    written.mac = {1, 2, 3, 4, 5, 6};
    const auto block = EncodeBlock(written);
    // Port 4242 sets this apart from written, which keeps the default of 8002. A reply decoded
    // when it should be ignored and one ignored when it should be decoded both show up.
    const EthernetParams untouched = [] {
        EthernetParams p;
        p.udpPort = 4242;
        return p;
    }();

    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        PageReplyStatus status;
        bool decoded;
    };
    std::vector<uint8_t> good = PageReply(kPageCommandRead, block);
    std::vector<uint8_t> badChecksum = good;
    // Flips one bit in the high byte of the checksum. The block itself stays intact, so the
    // decoded values can still be compared with written.
    badChecksum.at(badChecksum.size() - 1) ^= 0x01;
    std::vector<uint8_t> countZero = good;
    // Byte 3 is the count, and the delivered bytes stay the same in all three variants. 0 and 255
    // make the reply ignored, while 5 is less than the six bytes counted besides the block: 5 - 6
    // = -1, which is reported as too short.
    countZero[3] = 0;
    std::vector<uint8_t> count255 = good;
    count255[3] = 255;
    std::vector<uint8_t> countFive = good;
    countFive[3] = 5;
    const Case cases[] = {
        {"well-formed read", good, PageReplyStatus::BlockRead, true},
        {"checksum wrong, decoded all the same", badChecksum, PageReplyStatus::BlockChecksumError,
         true},
        {"count 0", countZero, PageReplyStatus::Ignored, false},
        {"count 255", count255, PageReplyStatus::Ignored, false},
        {"count announcing a negative block", countFive, PageReplyStatus::BlockTooShort, false},
        {"write acknowledgement", PageReply(kPageCommandWrite, {}),
         PageReplyStatus::WriteAcknowledged, false},
        {"other command", PageReply(0x0035, block), PageReplyStatus::Ignored, false},
        {"nothing delivered", {}, PageReplyStatus::Ignored, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy, so values decoded by one case cannot carry over into
        // the next.
        EthernetParams params = untouched;
        EXPECT_EQ(DecodePageReply(c.reply, params), c.status) << c.what;
        EXPECT_EQ(params, c.decoded ? written : untouched) << c.what;
    }
}

TEST(PageReply, FieldsBeyondTheDeliveredBytesReadAsZero) {
    EthernetParams written;
    written.mac = {1, 2, 3, 4, 5, 6};
    const std::vector<uint8_t> full = PageReply(kPageCommandRead, EncodeBlock(written));
    // Cut the reply right after the IP address: the rest of the block is missing.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + 8 + 5);
    EthernetParams params;
    EXPECT_EQ(DecodePageReply(cut, params), PageReplyStatus::BlockChecksumError);
    EXPECT_EQ(params.ip, written.ip);
    EXPECT_EQ(params.mask, (Ipv4Bytes{0, 0, 0, 0}));
    EXPECT_EQ(params.mac, (MacBytes{}));

    EthernetParamsCompact compact;
    const auto compactReply = PageReply(kPageCommandRead, EncodeBlock(EthernetParamsCompact{}));
    // PageReply works the count out as 34 + 6 = 40, so this ties the constant to the real block
    // size before the decoder is tried on it.
    ASSERT_EQ(compactReply[3], kReadReplyCountCompact);
    EXPECT_EQ(DecodePageReply(compactReply, compact), PageReplyStatus::BlockRead);
    EXPECT_EQ(compact, EthernetParamsCompact{});
}
