// The simulator's trace decodes datagrams field by field; the frames here
// are the protocol's own worked examples, wrapped in an envelope.

#include "Trace.h"
#include "config/EthernetParams.h"
#include "protocol/Envelope.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Envelope(const std::vector<uint8_t>& frame, uint8_t key) {
    // The length is sent high byte first and counts the key and the frame but not itself. The
    // 11-byte log out frame with key 0x5A therefore starts 00 0C 5A, and the trace reports length
    // 12.
    std::vector<uint8_t> datagram{static_cast<uint8_t>((frame.size() + 1) >> 8),
                                  static_cast<uint8_t>(frame.size() + 1), key};
    // Only the frame is XORed with the key; the length and the key stay readable, so a receiver
    // can undo it. The first frame byte 00 becomes 5A under key 0x5A, and 09 becomes 53.
    for (uint8_t b : frame)
        datagram.push_back(b ^ key);
    return datagram;
}

std::map<std::string, std::string> Decoded(const std::vector<uint8_t>& datagram,
                                           TraceDirection direction) {
    // The map drops the order of the fields, so these tests check names and values but not
    // sequence.
    std::map<std::string, std::string> fields;
    // A name may occur once only. Values that repeat within a datagram are expected joined in one
    // field, such as "2,0,0" for the three text lengths of a login.
    for (const auto& [name, value] : DecodeDatagram(datagram, direction))
        EXPECT_TRUE(fields.emplace(name, value).second) << name << " twice";
    return fields;
}

TEST(Trace, DecodesTheRequestsFieldByField) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        std::map<std::string, std::string> expected;
    };
    // A request's frame length leaves out the two checksum bytes: the 11-byte log out frame says 9
    // and the 22-byte transmit says 20. Numbers such as the transaction go high byte first (12 34
    // is 4660), checksums low byte first (79 4A is 0x4a79). In the transmit, the block length 10
    // covers the pack with its checksum, while the pack's own count 4 covers just 00 21 80 00.
    const Case cases[] = {
        {"log out",
         {0x00, 0x09, 0x05, 0x12, 0x34, 0x02, 0x41, 0x31, 0x01, 0x79, 0x4A},
         {{"corvian.direction", "0"},
          {"corvian.length", "12"},
          {"corvian.key", "0x5a"},
          {"corvian.frame_length", "9"},
          {"corvian.command", "5"},
          {"corvian.transaction", "4660"},
          {"corvian.text_length", "2"},
          {"corvian.target", "A1"},
          {"corvian.parameter", "1"},
          {"corvian.crc", "0x4a79"},
          {"corvian.crc.status", "1"}}},
        {"login with empty credentials",
         {0x00, 0x0B, 0x02, 0x12, 0x34, 0x02, 0x41, 0x31, 0x00, 0x00, 0x0A, 0x55, 0x90},
         {{"corvian.direction", "0"},
          {"corvian.length", "14"},
          {"corvian.key", "0x5a"},
          {"corvian.frame_length", "11"},
          {"corvian.command", "2"},
          {"corvian.transaction", "4660"},
          {"corvian.text_length", "2,0,0"},
          {"corvian.target", "A1"},
          {"corvian.user", ""},
          {"corvian.password", ""},
          {"corvian.login_end", "0x0a"},
          {"corvian.crc", "0x9055"},
          {"corvian.crc.status", "1"}}},
        {"transmit of the read pack",
         {0x00, 0x14, 0x04, 0x12, 0x34, 0x02, 0x41, 0x31, 0x00, 0x0A, 0x01,
          0x0D, 0x00, 0x04, 0x00, 0x21, 0x80, 0x00, 0x9D, 0x0D, 0x5B, 0x49},
         {{"corvian.direction", "0"},
          {"corvian.length", "23"},
          {"corvian.key", "0x5a"},
          {"corvian.frame_length", "20"},
          {"corvian.command", "4"},
          {"corvian.transaction", "4660"},
          {"corvian.text_length", "2"},
          {"corvian.target", "A1"},
          {"corvian.block_length", "10"},
          {"corvian.pack.value", "1"},
          {"corvian.pack.tag", "0x0d"},
          {"corvian.pack.count", "4"},
          {"corvian.pack.command", "0x0021"},
          {"corvian.pack.marker", "0x80"},
          {"corvian.pack.crc", "0x0d9d"},
          {"corvian.pack.crc.status", "1"},
          {"corvian.crc", "0x495b"},
          {"corvian.crc.status", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole maps are compared, so an unexpected extra field fails as much as a missing one.
        EXPECT_EQ(Decoded(Envelope(c.frame, 0x5A), TraceDirection::Request), c.expected);
    }
}

TEST(Trace, MarksAWrongChecksumBad) {
    // This is the log out frame from above with its last byte changed from 4A to 4B, under another
    // key.
    auto fields =
        Decoded(Envelope({0x00, 0x09, 0x05, 0x12, 0x34, 0x02, 0x41, 0x31, 0x01, 0x79, 0x4B}, 0x01),
                TraceDirection::Request);
    // The trace shows the checksum as received, not the one computed. Indexing a missing field
    // yields an empty string, which fails the comparison instead of throwing.
    EXPECT_EQ(fields["corvian.crc"], "0x4b79");
    EXPECT_EQ(fields["corvian.crc.status"], "0");
}

// A reply's length field counts the whole frame; a read reply carries the
// block and its block checksum.
TEST(Trace, DecodesAReadReplyWithItsCompactBlock) {
    EthernetParamsCompact params;
    params.dhcp = true;
    params.socket2Enabled = true;
    params.socket2Udp = true;
    const auto block = EncodeBlock(params);
    // The 40 is written by hand and must follow the compact block's size: 34 bytes of block, four
    // of command and marker, two of checksum.
    std::vector<uint8_t> page{0x01, 0x0D, 0x00, 40, 0x00, 0x21, 0x80, 0x00};
    page.insert(page.end(), block.begin(), block.end());
    const uint16_t blockCrc = ParamBlockCrc(block);
    page.push_back(static_cast<uint8_t>(blockCrc));
    // Inverting the high byte makes the block checksum wrong whatever its value.
    page.push_back(static_cast<uint8_t>((blockCrc >> 8) ^ 0xFF)); // spoiled

    // The second byte is filled in once the size is known. The 0x00 before the page size is the
    // status.
    std::vector<uint8_t> frame{0x00, 0x00, 0x04, 0x12, 0x34,
                               0x02, 0x41, 0x31, 0x00, static_cast<uint8_t>(page.size())};
    frame.insert(frame.end(), page.begin(), page.end());
    // The checksum is not appended yet, so 2 is added to count it: 10 bytes of head and 44 of page
    // give 56. A request would leave the 2 out.
    frame[1] = static_cast<uint8_t>(frame.size() + 2);
    // The frame checksum starts at the command, after the two length bytes. It is taken over the
    // already spoiled page, so it stays right while the block checksum is wrong.
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));

    auto fields = Decoded(Envelope(frame, 0x33), TraceDirection::Reply);
    EXPECT_EQ(fields["corvian.cpu_id"], "A1");
    EXPECT_EQ(fields["corvian.status"], "0");
    // Eight bytes before the block, 34 of block and two of checksum.
    EXPECT_EQ(fields["corvian.data_count"], "44");
    EXPECT_EQ(fields["corvian.page.count"], "40");
    EXPECT_EQ(fields["corvian.page.command"], "0x0021");
    EXPECT_EQ(fields["corvian.compact.flags"], "0x06");
    EXPECT_EQ(fields["corvian.compact.dhcp"], "1");
    EXPECT_EQ(fields["corvian.compact.ip"], "192.168.0.201");
    // Two bits are set in 0x05, in line with enabled and protocol being 1 and mode being 0 in the
    // fields below.
    EXPECT_EQ(fields["corvian.compact.socket2.flags"], "0x05");
    EXPECT_EQ(fields["corvian.compact.socket2.enabled"], "1");
    EXPECT_EQ(fields["corvian.compact.socket2.mode"], "0");
    EXPECT_EQ(fields["corvian.compact.socket2.protocol"], "1");
    EXPECT_EQ(fields["corvian.compact.socket2.dest_port"], "8002");
    // Bad block checksum, good frame checksum: the two have to be judged separately.
    EXPECT_EQ(fields["corvian.block.crc.status"], "0");
    EXPECT_EQ(fields["corvian.crc.status"], "1");
}

// Credentials never reach the trace in the clear.
TEST(Trace, WritesCredentialsAsStars) {
    // Each text has its length in front: 1 for the target, 5 for the user and 3 for the password.
    // The 0x0A closes the login.
    std::vector<uint8_t> frame{0x00, 0x00, 0x02, 0x00, 0x01, 0x01, 'C', 0x05, 'a',
                               'd',  'm',  'i',  'n',  0x03, 'p',  'w', '1',  0x0A};
    // Set before the checksum is appended, because a request does not count it; here it is 18.
    frame[1] = static_cast<uint8_t>(frame.size());
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    const std::string line =
        FormatTraceLine(DecodeDatagram(Envelope(frame, 0x77), TraceDirection::Request));
    // One star stands for each character, so the lengths 5 and 3 can still be seen.
    EXPECT_NE(line.find("corvian.user=*****"), std::string::npos) << line;
    EXPECT_NE(line.find("corvian.password=***"), std::string::npos) << line;
    // The whole line is searched, so the text may not slip out through another field either.
    EXPECT_EQ(line.find("admin"), std::string::npos);
    EXPECT_EQ(line.find("pw1"), std::string::npos);
    EXPECT_NE(line.find("corvian.crc.status=1"), std::string::npos) << line;
}

} // namespace

namespace {

// Every cut of a real datagram, and random bytes, decode without reading
// past what was received (the sanitizer build checks every access).
TEST(Trace, DecodesCutAndRandomDatagramsWithinTheirBytes) {
    EthernetParams params;
    std::vector<uint8_t> frame{0x00, 0x00, 0x04, 0x12, 0x34, 0x02, 0x41, 0x31};
    const auto request = BuildWriteRequest(params);
    // This head takes the place of the request's first eight bytes. 0xBD is 189: the four bytes 00
    // 20 80 00 and the 185 bytes of block and block checksum copied next.
    std::vector<uint8_t> pack{0x01, 0x0D, 0x00, 0xBD, 0x00, 0x20, 0x80, 0x00};
    pack.insert(pack.end(), request.begin() + 8, request.end());
    // Unlike the frame checksum, the pack's covers it from its first byte. It must be taken before
    // the pack goes into the frame.
    const uint16_t packCrc = Crc16Modbus(pack);
    pack.push_back(static_cast<uint8_t>(packCrc));
    pack.push_back(static_cast<uint8_t>(packCrc >> 8));
    frame.push_back(0x00);
    frame.push_back(static_cast<uint8_t>(pack.size()));
    frame.insert(frame.end(), pack.begin(), pack.end());
    // One byte is enough while the frame stays below 256; here it has 8 + 2 + 195 = 205 bytes
    // before its checksum.
    frame[1] = static_cast<uint8_t>(frame.size());
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    const auto whole = Envelope(frame, 0x42);
    // The uncut datagram has to decode with all three checksums right, so that the cuts below
    // reach deep into the format instead of failing early.
    const auto decoded = Decoded(whole, TraceDirection::Request);
    EXPECT_EQ(decoded.at("corvian.full.ip"), "192.169.0.201");
    // The eight target ports share one field, joined by commas.
    EXPECT_EQ(decoded.at("corvian.full.target.port"), "8001,8002,8003,8003,8004,8005,8006,8007");
    EXPECT_EQ(decoded.at("corvian.block.crc.status"), "1");
    EXPECT_EQ(decoded.at("corvian.pack.crc.status"), "1");
    EXPECT_EQ(decoded.at("corvian.crc.status"), "1");

    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // Each cut gets a vector of its own, so a read past its end leaves the buffer instead of
        // landing unnoticed in the rest of the datagram.
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        // The results are dropped on purpose: what counts is which bytes are read. Both directions
        // are tried because requests and replies are laid out differently.
        DecodeDatagram(part, TraceDirection::Request);
        DecodeDatagram(part, TraceDirection::Reply);
    }
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 299 and start over, so empty and one-byte input come up too.
        std::vector<uint8_t> bytes(round % 300);
        for (uint8_t& b : bytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods; the unsigned overflow above is well defined.
            b = static_cast<uint8_t>(state >> 24);
        }
        if (bytes.size() >= 2) {
            // An envelope length that fits, so the frame is looked into.
            bytes[0] = static_cast<uint8_t>((bytes.size() - 2) >> 8);
            // Same rule as in Envelope: the two length bytes do not count themselves, so 258 bytes
            // in all are announced as 01 00.
            bytes[1] = static_cast<uint8_t>(bytes.size() - 2);
        }
        DecodeDatagram(bytes, round % 2 ? TraceDirection::Reply : TraceDirection::Request);
    }
}

} // namespace
