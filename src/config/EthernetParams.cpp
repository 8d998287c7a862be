#include "config/EthernetParams.h"

#include "protocol/ByteCursor.h"

#include <algorithm>

namespace {

constexpr int kTargetCount = 8;
constexpr int kMaxClientsLimit = 8;
constexpr uint8_t kProtocolModbusTcpRtu = 2;
constexpr uint8_t kProtocolModbusRtu = 1;
constexpr uint16_t kUnset16 = 0xFFFF;
constexpr uint32_t kUnset32 = 0xFFFFFFFF;
constexpr size_t kReplyAreaSize = 512;

// Compact flag bits.
constexpr uint8_t kCompactAlwaysSet = 0x02;
constexpr uint8_t kCompactDhcp = 0x04;
constexpr uint8_t kSocketEnabled = 0x01;
constexpr uint8_t kSocketClient = 0x02;
constexpr uint8_t kSocketUdp = 0x04;

uint8_t Switch(bool on) {
    return on ? 1 : 0;
}
// Only the value 1 counts as on.
bool ReadSwitch(ByteReader& reader) {
    // Any other byte, 0xFF included, reads as off.
    return reader.Get8() == 1;
}

Ipv4Bytes ReadAddress(ByteReader& reader) {
    Ipv4Bytes address{};
    for (uint8_t& b : address)
        b = reader.Get8();
    return address;
}

uint32_t ReadPort(ByteReader& reader) {
    const uint16_t value = reader.Get16LE();
    // 0xFFFF marks a port that was never set and is shown as 0. Only target ports come through
    // here; the server ports are taken as read.
    return value == kUnset16 ? 0 : value;
}

uint32_t ReadSeconds(ByteReader& reader) {
    const uint32_t value = reader.Get32LE();
    // All ones means unset, as in ReadPort, but over four bytes.
    return value == kUnset32 ? 0 : value;
}

// A span of exactly `size` bytes: the given ones, zeros for what is missing.
template <size_t size> std::array<uint8_t, size> Padded(std::span<const uint8_t> bytes) {
    std::array<uint8_t, size> block{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), size), block.begin());
    return block;
}

template <size_t size>
std::vector<uint8_t> WriteRequestFor(const std::array<uint8_t, size>& block) {
    // The buffer starts zeroed, so the three header bytes skipped below go out as 0. For the full
    // layout it holds 8 + 183 + 2 = 193 bytes.
    std::vector<uint8_t> request(kPageHeaderSize + size + 2, 0);
    ByteWriter writer(request);
    writer.Put8(kPageRequestTag);
    writer.Put16BE(kPageCommandWrite);
    // The count covers block and checksum but not the header: 185 for the full layout, 36 for the
    // compact one. It is big-endian like the command, while the checksum below is little-endian.
    writer.Put16BE(static_cast<uint16_t>(size + 2));
    writer.Skip(3);
    writer.PutBytes(block);
    writer.Put16LE(ParamBlockCrc(block));
    return request;
}

// Checks the reply's command and count and copies it into a zero-filled
// area, so that fields beyond the delivered bytes read as 0.
struct CheckedReply {
    PageReplyStatus status = PageReplyStatus::Ignored;
    std::array<uint8_t, kReplyAreaSize> area{};
};

CheckedReply CheckReply(std::span<const uint8_t> reply) {
    CheckedReply checked;
    // The fixed-size copy makes every index below valid for a reply of any length. An empty reply
    // reads as command 0 and ends as Ignored.
    checked.area = Padded<kReplyAreaSize>(reply);
    const auto& area = checked.area;
    const uint16_t command = static_cast<uint16_t>(area[4] << 8 | area[5]);
    // An acknowledgement is recognised by its command word alone; its count is not looked at.
    if (command == kPageCommandWrite) {
        checked.status = PageReplyStatus::WriteAcknowledged;
        return checked;
    }
    const uint8_t count = area[3];
    // The status is still Ignored here, so foreign commands and the counts 0 and 255 change
    // nothing.
    if (command != kPageCommandRead || count == 0 || count == 255)
        return checked;
    // The count covers the command word, two more bytes, the block and its
    // checksum: below 6 it announces a block of negative length.
    if (count < 6) {
        checked.status = PageReplyStatus::BlockTooShort;
        return checked;
    }
    // A count of 189 gives a block of 183 bytes at offsets 8 to 190, with the checksum at 191 and
    // 192, low byte first. The largest count, 254, reaches offset 257, well inside the 512-byte
    // area.
    const auto blockBytes = std::span<const uint8_t>(area).subspan(kPageHeaderSize, count - 6u);
    const uint16_t crc = ParamBlockCrc(blockBytes);
    const bool right = area[count + 2u] == static_cast<uint8_t>(crc) &&
                       area[count + 3u] == static_cast<uint8_t>(crc >> 8);
    checked.status = right ? PageReplyStatus::BlockRead : PageReplyStatus::BlockChecksumError;
    return checked;
}

template <typename Params, typename Decode>
PageReplyStatus DecodeReply(std::span<const uint8_t> reply, Params& params, Decode decode) {
    const CheckedReply checked = CheckReply(reply);
    // A block with a wrong checksum is decoded too, so callers must look at the status before
    // relying on params. The decoder gets everything after the header and takes its own fixed size
    // from it, whatever the count said. The whole struct is replaced, not merged field by field.
    if (checked.status == PageReplyStatus::BlockRead ||
        checked.status == PageReplyStatus::BlockChecksumError)
        params = decode(std::span<const uint8_t>(checked.area).subspan(kPageHeaderSize));
    return checked.status;
}

} // namespace

std::array<EthernetTarget, 8> EthernetParams::DefaultTargets() {
    // Ports as the controllers ship them (8003 appears twice).
    constexpr uint32_t ports[kTargetCount] = {8001, 8002, 8003, 8003, 8004, 8005, 8006, 8007};
    std::array<EthernetTarget, 8> targets{};
    for (int i = 0; i < kTargetCount; ++i) {
        // The last octet runs from 202 to 209, following the default local address, which ends in
        // 201.
        targets[i].ip = {192, 169, 0, static_cast<uint8_t>(202 + i)};
        targets[i].port = ports[i];
    }
    return targets;
}

uint16_t ParamBlockCrc(std::span<const uint8_t> bytes) {
    // An empty span returns this start value unchanged.
    uint16_t crc = 0x00F0;
    for (uint8_t b : bytes) {
        // Handles a whole byte per round without a table: the swap brings the high byte down to
        // meet the data byte, and the three XORs after it apply the polynomial for all eight bits.
        // Their order matters, as each uses the result of the one before. From the start value, a
        // single byte 0x00 gives 0xF000.
        crc = static_cast<uint16_t>(crc >> 8 | crc << 8);
        crc ^= b;
        crc ^= (crc & 0xFF) >> 4;
        crc ^= static_cast<uint16_t>(crc << 12);
        crc ^= static_cast<uint16_t>((crc & 0xFF) << 5);
    }
    return crc;
}

int UsableTargetCount(const EthernetParams& p) {
    // Values outside 0 to 8 count as 0, so maxClients 3 leaves 5 targets and 9 leaves all 8.
    const int maxClients = p.maxClients >= 0 && p.maxClients <= kMaxClientsLimit ? p.maxClients : 0;
    return kTargetCount - maxClients;
}

std::array<uint8_t, kEthernetParamsSize> EncodeBlock(const EthernetParams& p) {
    std::array<uint8_t, kEthernetParamsSize> block{};
    ByteWriter w(block);
    const int targetCount = UsableTargetCount(p);
    // Derived back from the target count so that the two bytes written always add up to 8, even
    // when p.maxClients is out of range.
    const int maxClients = kTargetCount - targetCount;

    w.Put8(Switch(p.dhcp));
    w.PutBytes(p.ip);
    w.PutBytes(p.mask);
    w.PutBytes(p.gateway);
    w.Put8(Switch(p.webServer));
    w.Put16LE(static_cast<uint16_t>(p.webPort));
    w.Skip(8);
    w.Put8(static_cast<uint8_t>(maxClients));
    w.Put8(Switch(p.tcpServer));
    w.Put16LE(static_cast<uint16_t>(p.tcpPort));
    // A server that is off gets zero times whatever the struct holds, matching what
    // DecodeFullBlock returns for it.
    w.Put32LE(p.tcpServer ? p.tcpKeepAlive : 0);
    w.Put32LE(p.tcpServer ? p.tcpTimeout : 0);
    w.Put8(Switch(p.udpServer));
    w.Put16LE(static_cast<uint16_t>(p.udpPort));
    w.Put32LE(p.udpServer ? p.udpTimeout : 0);
    w.Put8(static_cast<uint8_t>(targetCount));
    // The layout stores targets by field, not by target: eight enable bytes, then eight protocol
    // bytes, and so on. Hence one loop per field. Targets past the count lose only their enable
    // flag; their other values are still written.
    for (int i = 0; i < kTargetCount; ++i)
        w.Put8(Switch(p.targets[i].enabled && i < targetCount));
    for (const EthernetTarget& t : p.targets)
        w.Put8(t.udp ? 1 : 0);
    for (const EthernetTarget& t : p.targets)
        w.PutBytes(t.ip);
    for (const EthernetTarget& t : p.targets)
        w.Put16LE(static_cast<uint16_t>(t.port));
    for (const EthernetTarget& t : p.targets)
        w.Put32LE(t.keepAlive);
    for (const EthernetTarget& t : p.targets)
        w.Put32LE(t.timeout);
    w.PutBytes(p.mac);
    w.Skip(2);
    // Every entry but 0, kNoProtocolEntry included, is written as byte 1. The two bytes after this
    // one stay zero and complete the 183.
    w.Put8(p.protocolEntry == 0 ? kProtocolModbusTcpRtu : kProtocolModbusRtu);
    return block;
}

std::array<uint8_t, kEthernetParamsCompactSize> EncodeBlock(const EthernetParamsCompact& p) {
    std::array<uint8_t, kEthernetParamsCompactSize> block{};
    ByteWriter w(block);
    auto socketFlags = [](bool enabled, bool client, bool udp) {
        return static_cast<uint8_t>((enabled ? kSocketEnabled : 0) | (client ? kSocketClient : 0) |
                                    (udp ? kSocketUdp : 0));
    };

    // The first byte is 0x06 with DHCP on and 0x02 with it off.
    w.Put8(kCompactAlwaysSet | (p.dhcp ? kCompactDhcp : 0));
    w.PutBytes(p.ip);
    w.PutBytes(p.mask);
    w.PutBytes(p.gateway);
    w.Put8(1);
    w.Put8(static_cast<uint8_t>(p.keepAlive));
    w.Put8(static_cast<uint8_t>(p.timeout));
    // Socket 1 has no enable field in the struct and is always written enabled. A UDP client, for
    // example, gives 0x01 | 0x02 | 0x04 = 0x07.
    w.Put8(socketFlags(true, p.socket1Client, p.socket1Udp));
    w.Put16LE(static_cast<uint16_t>(p.socket1Port));
    w.Skip(6);
    w.Put8(socketFlags(p.socket2Enabled, p.socket2Client, p.socket2Udp));
    w.Put16LE(static_cast<uint16_t>(p.socket2SourcePort));
    w.Put16LE(static_cast<uint16_t>(p.socket2DestPort));
    w.PutBytes(p.socket2DestIp);
    return block;
}

EthernetParams DecodeFullBlock(std::span<const uint8_t> bytes) {
    // Padding or cutting to the exact layout size lets the reads below run to the end for a span
    // of any length.
    const auto block = Padded<kEthernetParamsSize>(bytes);
    ByteReader r(block);
    EthernetParams p;

    p.dhcp = ReadSwitch(r);
    p.ip = ReadAddress(r);
    p.mask = ReadAddress(r);
    p.gateway = ReadAddress(r);
    p.webServer = ReadSwitch(r);
    p.webPort = r.Get16LE();
    r.Skip(8);
    const uint8_t maxClients = r.Get8();
    // Same rule as in UsableTargetCount: a byte above 8 counts as 0.
    p.maxClients = maxClients > kMaxClientsLimit ? 0 : maxClients;
    p.tcpServer = ReadSwitch(r);
    p.tcpPort = r.Get16LE();
    // Keep-alive and timeouts mean something only while their server is on.
    const uint32_t tcpKeepAlive = ReadSeconds(r);
    // Both values are read even when the server is off, because the cursor has to move past their
    // eight bytes.
    const uint32_t tcpTimeout = ReadSeconds(r);
    p.tcpKeepAlive = p.tcpServer ? tcpKeepAlive : 0;
    p.tcpTimeout = p.tcpServer ? tcpTimeout : 0;
    p.udpServer = ReadSwitch(r);
    p.udpPort = r.Get16LE();
    const uint32_t udpTimeout = ReadSeconds(r);
    p.udpTimeout = p.udpServer ? udpTimeout : 0;
    r.Skip(1); // target count: derived from max clients, never read
    // Flags are kept as read, also for targets past the usable count; UsableTargetCount tells
    // which of them matter.
    for (EthernetTarget& t : p.targets)
        t.enabled = ReadSwitch(r);
    // Unlike the switches, any nonzero byte here means UDP.
    for (EthernetTarget& t : p.targets)
        t.udp = r.Get8() != 0;
    for (EthernetTarget& t : p.targets)
        t.ip = ReadAddress(r);
    for (EthernetTarget& t : p.targets)
        t.port = ReadPort(r);
    for (EthernetTarget& t : p.targets)
        t.keepAlive = ReadSeconds(r);
    for (EthernetTarget& t : p.targets)
        t.timeout = ReadSeconds(r);
    for (uint8_t& b : p.mac)
        b = r.Get8();
    r.Skip(2);
    const uint8_t protocol = r.Get8();
    p.protocolEntry = protocol == kProtocolModbusTcpRtu ? 0
                      : protocol == kProtocolModbusRtu  ? 1
                                                        : kNoProtocolEntry;
    return p;
}

EthernetParamsCompact DecodeCompactBlock(std::span<const uint8_t> bytes) {
    const auto block = Padded<kEthernetParamsCompactSize>(bytes);
    ByteReader r(block);
    EthernetParamsCompact p;

    p.dhcp = (r.Get8() & kCompactDhcp) != 0;
    p.ip = ReadAddress(r);
    p.mask = ReadAddress(r);
    p.gateway = ReadAddress(r);
    // EncodeBlock always writes 1 here, and the struct has no field for it.
    r.Skip(1);
    p.keepAlive = r.Get8();
    p.timeout = r.Get8();
    // The enable bit of socket 1 is dropped, since the struct cannot hold it; for socket 2 it is
    // kept.
    const uint8_t socket1 = r.Get8();
    p.socket1Client = (socket1 & kSocketClient) != 0;
    p.socket1Udp = (socket1 & kSocketUdp) != 0;
    p.socket1Port = r.Get16LE();
    r.Skip(6);
    const uint8_t socket2 = r.Get8();
    p.socket2Enabled = (socket2 & kSocketEnabled) != 0;
    p.socket2Client = (socket2 & kSocketClient) != 0;
    p.socket2Udp = (socket2 & kSocketUdp) != 0;
    p.socket2SourcePort = r.Get16LE();
    p.socket2DestPort = r.Get16LE();
    p.socket2DestIp = ReadAddress(r);
    return p;
}

std::vector<uint8_t> BuildReadRequest() {
    // The command goes out high byte first, as in a write, but a read has no count or padding and
    // is just three bytes long.
    return {kPageRequestTag, static_cast<uint8_t>(kPageCommandRead >> 8),
            static_cast<uint8_t>(kPageCommandRead)};
}

std::vector<uint8_t> BuildWriteRequest(const EthernetParams& params) {
    return WriteRequestFor(EncodeBlock(params));
}

std::vector<uint8_t> BuildWriteRequest(const EthernetParamsCompact& params) {
    return WriteRequestFor(EncodeBlock(params));
}

namespace {

// Copies a field's bytes from the read block when the values written show
// it as the read did.
template <size_t size> class CKeeper {
public:
    CKeeper(std::array<uint8_t, size>& block, const std::array<uint8_t, size>& read)
        : m_block(block), m_read(read) {}

    void Keep(size_t offset, size_t width, bool asRead) {
        if (asRead)
            std::copy_n(m_read.begin() + static_cast<std::ptrdiff_t>(offset), width,
                        m_block.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    // The bits outside `shown` from the read, those in it from the values.
    void KeepBits(size_t offset, uint8_t shown) {
        m_block[offset] =
            static_cast<uint8_t>((m_read[offset] & ~shown) | (m_block[offset] & shown));
    }

private:
    std::array<uint8_t, size>& m_block;
    const std::array<uint8_t, size>& m_read;
};

} // namespace

std::vector<uint8_t> BuildWriteRequest(const EthernetParams& p, std::span<const uint8_t> lastRead) {
    auto block = EncodeBlock(p);
    if (lastRead.empty())
        return WriteRequestFor(block);
    const auto raw = Padded<kEthernetParamsSize>(lastRead);
    CKeeper keeper(block, raw);
    keeper.Keep(16, 8, true);
    keeper.Keep(178, 2, true);
    // A protocol byte without a list entry stays, until an entry is chosen.
    keeper.Keep(180, 1, p.protocolEntry == DecodeFullBlock(raw).protocolEntry);
    keeper.Keep(181, 2, true);
    return WriteRequestFor(block);
}

std::vector<uint8_t> BuildWriteRequest(const EthernetParamsCompact& p,
                                       std::span<const uint8_t> lastRead) {
    auto block = EncodeBlock(p);
    if (lastRead.empty())
        return WriteRequestFor(block);
    const auto raw = Padded<kEthernetParamsCompactSize>(lastRead);
    CKeeper keeper(block, raw);
    // Bits always set stay set, as the write rules have them.
    keeper.KeepBits(0, kCompactDhcp | kCompactAlwaysSet);
    keeper.Keep(13, 1, true);
    keeper.KeepBits(16, kSocketEnabled | kSocketClient | kSocketUdp);
    keeper.Keep(19, 6, true);
    keeper.KeepBits(25, kSocketEnabled | kSocketClient | kSocketUdp);
    return WriteRequestFor(block);
}

PageReplyStatus DecodePageReply(std::span<const uint8_t> reply, EthernetParams& params) {
    return DecodeReply(reply, params, DecodeFullBlock);
}

PageReplyStatus DecodePageReply(std::span<const uint8_t> reply, EthernetParamsCompact& params) {
    return DecodeReply(reply, params, DecodeCompactBlock);
}
