#include "Trace.h"

#include "Ipv4.h"
#include "config/EthernetParams.h"
#include "protocol/Envelope.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace {

constexpr size_t kFullBlockSize = 183;
constexpr size_t kCompactBlockSize = 34;
constexpr size_t kReplyTextLimit = 100;
constexpr size_t kMinFrame = 7;
constexpr size_t kPackOverhead = 10; // header 8, checksum 2
constexpr size_t kPageHeader = 8;
constexpr uint16_t kPageCommandOther = 0x35;

std::string Decimal(uint64_t value) {
    return std::to_string(value);
}

// Hexadecimal as wide as the field: 0x%02x, 0x%04x.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

std::string HexBytes(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string Ether(std::span<const uint8_t> bytes) {
    std::string text = HexBytes(bytes.first(1));
    for (size_t i = 1; i < bytes.size(); ++i)
        text += ":" + HexBytes(bytes.subspan(i, 1));
    return text;
}

std::string Ipv4(std::span<const uint8_t> bytes) {
    return Decimal(bytes[0]) + "." + Decimal(bytes[1]) + "." + Decimal(bytes[2]) + "." +
           Decimal(bytes[3]);
}

uint32_t LittleEndian(std::span<const uint8_t> bytes) {
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

uint16_t BigEndian16(std::span<const uint8_t> bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Collects fields in order; a repeated name keeps its first place and
// gathers its values.
class CFieldSink {
public:
    void Add(const std::string& name, const std::string& value) {
        const auto found = m_index.find(name);
        if (found != m_index.end()) {
            m_fields[found->second].second += "," + value;
            return;
        }
        m_index.emplace(name, m_fields.size());
        m_fields.emplace_back(name, value);
    }
    TraceFields Take() { return std::move(m_fields); }

private:
    TraceFields m_fields;
    std::map<std::string, size_t> m_index;
};

// --- Parameter blocks -------------------------------------------------------

enum class Kind { U8, Hex8, Bit, U16, U32, Ipv4, Mac, Bytes };

struct LayoutField {
    const char* name = nullptr;
    Kind kind = Kind::U8;
    size_t offset = 0;
    size_t size = 0;  // of Bytes; the others have their own
    uint8_t mask = 0; // of Bit
};

size_t SizeOf(const LayoutField& field) {
    switch (field.kind) {
    case Kind::U8:
    case Kind::Hex8:
    case Kind::Bit:
        return 1;
    case Kind::U16:
        return 2;
    case Kind::U32:
    case Kind::Ipv4:
        return 4;
    case Kind::Mac:
        return 6;
    case Kind::Bytes:
        return field.size;
    }
    return 0;
}

std::string LayoutValue(const LayoutField& field, std::span<const uint8_t> bytes) {
    switch (field.kind) {
    case Kind::U8:
        return Decimal(bytes[0]);
    case Kind::Hex8:
        return Hex(bytes[0], 2);
    case Kind::Bit: {
        unsigned shift = 0;
        while (((field.mask >> shift) & 1) == 0)
            ++shift;
        return Decimal((bytes[0] & field.mask) >> shift);
    }
    case Kind::U16:
    case Kind::U32:
        return Decimal(LittleEndian(bytes));
    case Kind::Ipv4:
        return Ipv4(bytes);
    case Kind::Mac:
        return Ether(bytes);
    case Kind::Bytes:
        return HexBytes(bytes);
    }
    return {};
}

constexpr LayoutField kFullLayout[] = {
    {"dhcp", Kind::U8, 0, 0},
    {"ip", Kind::Ipv4, 1, 0},
    {"mask", Kind::Ipv4, 5, 0},
    {"gateway", Kind::Ipv4, 9, 0},
    {"web_server", Kind::U8, 13, 0},
    {"web_port", Kind::U16, 14, 0},
    {"reserved1", Kind::Bytes, 16, 8},
    {"max_clients", Kind::U8, 24, 0},
    {"tcp_server", Kind::U8, 25, 0},
    {"tcp_port", Kind::U16, 26, 0},
    {"tcp_keepalive", Kind::U32, 28, 0},
    {"tcp_timeout", Kind::U32, 32, 0},
    {"udp_server", Kind::U8, 36, 0},
    {"udp_port", Kind::U16, 37, 0},
    {"udp_timeout", Kind::U32, 39, 0},
    {"target_count", Kind::U8, 43, 0},
    {"mac", Kind::Mac, 172, 0},
    {"reserved2", Kind::Bytes, 178, 2},
    {"protocol", Kind::U8, 180, 0},
    {"reserved3", Kind::Bytes, 181, 2},
};
// Eight of each, one after the other.
constexpr LayoutField kFullTargetLayout[] = {
    {"enabled", Kind::U8, 44, 0}, {"type", Kind::U8, 52, 0},        {"ip", Kind::Ipv4, 60, 0},
    {"port", Kind::U16, 92, 0},   {"keepalive", Kind::U32, 108, 0}, {"timeout", Kind::U32, 140, 0},
};
constexpr size_t kFullTargets = 8;
constexpr LayoutField kCompactLayout[] = {
    {"flags", Kind::Hex8, 0, 0},
    {"dhcp", Kind::Bit, 0, 0, 0x04},
    {"ip", Kind::Ipv4, 1, 0},
    {"mask", Kind::Ipv4, 5, 0},
    {"gateway", Kind::Ipv4, 9, 0},
    {"constant", Kind::U8, 13, 0},
    {"keepalive", Kind::U8, 14, 0},
    {"timeout", Kind::U8, 15, 0},
    {"socket1.flags", Kind::Hex8, 16, 0},
    {"socket1.mode", Kind::Bit, 16, 0, 0x02},
    {"socket1.protocol", Kind::Bit, 16, 0, 0x04},
    {"socket1.port", Kind::U16, 17, 0},
    {"reserved", Kind::Bytes, 19, 6},
    {"socket2.flags", Kind::Hex8, 25, 0},
    {"socket2.enabled", Kind::Bit, 25, 0, 0x01},
    {"socket2.mode", Kind::Bit, 25, 0, 0x02},
    {"socket2.protocol", Kind::Bit, 25, 0, 0x04},
    {"socket2.source_port", Kind::U16, 26, 0},
    {"socket2.dest_port", Kind::U16, 28, 0},
    {"socket2.dest_ip", Kind::Ipv4, 30, 0},
};

void AddLayout(CFieldSink& sink, const std::string& prefix, std::span<const LayoutField> layout,
               std::span<const uint8_t> block, size_t index = 0) {
    for (const LayoutField& field : layout) {
        const size_t size = SizeOf(field);
        sink.Add("corvian." + prefix + "." + field.name,
                 LayoutValue(field, block.subspan(field.offset + index * size, size)));
    }
}

void AddBlock(CFieldSink& sink, std::span<const uint8_t> block) {
    sink.Add("corvian.block", HexBytes(block));
    if (block.size() == kFullBlockSize) {
        AddLayout(sink, "full", kFullLayout, block);
        for (size_t k = 0; k < kFullTargets; ++k)
            AddLayout(sink, "full.target", kFullTargetLayout, block, k);
    } else if (block.size() == kCompactBlockSize) {
        AddLayout(sink, "compact", kCompactLayout, block);
    }
}

// A stored low-byte-first checksum and whether it is the expected one.
void AddChecksum(CFieldSink& sink, const std::string& name, std::span<const uint8_t> stored,
                 uint16_t expected) {
    const auto value = static_cast<uint16_t>(LittleEndian(stored));
    sink.Add(name, Hex(value, 4));
    sink.Add(name + ".status", value == expected ? "1" : "0");
}

void AddBlockWithChecksum(CFieldSink& sink, std::span<const uint8_t> bytes, size_t blockSize) {
    const auto block = bytes.first(blockSize);
    AddBlock(sink, block);
    AddChecksum(sink, "corvian.block.crc", bytes.subspan(blockSize, 2), ParamBlockCrc(block));
}

// The header shared by packs and page data.
void AddPageHeader(CFieldSink& sink, const std::string& part, std::span<const uint8_t> bytes) {
    sink.Add("corvian." + part + ".value", Decimal(bytes[0]));
    sink.Add("corvian." + part + ".tag", Hex(bytes[1], 2));
    sink.Add("corvian." + part + ".count", Decimal(bytes[3]));
    sink.Add("corvian." + part + ".command", Hex(BigEndian16(bytes.subspan(4, 2)), 4));
    sink.Add("corvian." + part + ".marker", Hex(bytes[6], 2));
}

void AddPack(CFieldSink& sink, std::span<const uint8_t> pack) {
    if (pack.size() < kPackOverhead)
        return;
    AddPageHeader(sink, "pack", pack);
    const uint16_t command = BigEndian16(pack.subspan(4, 2));
    const size_t dataLength = pack.size() - kPackOverhead;
    const auto data = pack.subspan(kPageHeader, dataLength);
    if (command == kPageCommandOther && dataLength >= 1)
        sink.Add("corvian.pack.argument", Decimal(data[0]));
    else if (command == kPageCommandWrite && dataLength >= 2)
        AddBlockWithChecksum(sink, data, dataLength - 2);
    const size_t checksumAt = pack.size() - 2;
    AddChecksum(sink, "corvian.pack.crc", pack.subspan(checksumAt, 2),
                Crc16Modbus(pack.first(checksumAt)));
}

void AddPageData(CFieldSink& sink, std::span<const uint8_t> page) {
    if (page.size() < kPageHeader)
        return;
    AddPageHeader(sink, "page", page);
    const uint8_t count = page[3];
    const uint16_t command = BigEndian16(page.subspan(4, 2));
    if (command == kPageCommandRead && count > 6 && count < 255) {
        const size_t blockSize = count - 6;
        if (kPageHeader + blockSize + 2 <= page.size())
            AddBlockWithChecksum(sink, page.subspan(kPageHeader), blockSize);
    }
}

// --- Frames -----------------------------------------------------------------

// Reads fields up to a limit; the first field that would cross it ends the
// reading, as it ends the dissector's.
class CFrameReader {
public:
    CFrameReader(std::span<const uint8_t> frame, size_t start, size_t limit, CFieldSink& sink)
        : m_frame(frame), m_pos(start), m_limit(limit), m_sink(sink) {}

    bool Has(size_t count) {
        if (m_short || m_pos + count > m_limit)
            m_short = true;
        return !m_short;
    }
    std::span<const uint8_t> Take(size_t count) {
        if (!Has(count))
            return {};
        const auto bytes = m_frame.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }
    std::optional<uint8_t> Byte(const char* name, bool hex = false) {
        const auto bytes = Take(1);
        if (bytes.empty())
            return std::nullopt;
        m_sink.Add(name, hex ? Hex(bytes[0], 2) : Decimal(bytes[0]));
        return bytes[0];
    }
    void Bytes(const char* name, size_t count) {
        if (const auto bytes = Take(count); !bytes.empty())
            m_sink.Add(name, HexBytes(bytes));
    }
    // A length byte and its bytes; a reply text counts at most 100.
    void Text(const char* name, bool inReply, bool secret) {
        const auto length = Byte("corvian.text_length");
        if (!length)
            return;
        const size_t count = inReply ? std::min<size_t>(*length, kReplyTextLimit) : *length;
        if (!Has(count))
            return;
        const auto bytes = Take(count);
        m_sink.Add(name,
                   secret ? std::string(count, '*') : std::string(bytes.begin(), bytes.end()));
    }
    size_t Position() const { return m_pos; }
    size_t Limit() const { return m_limit; }

private:
    std::span<const uint8_t> m_frame;
    size_t m_pos;
    size_t m_limit;
    bool m_short = false;
    CFieldSink& m_sink;
};

void DecodeRequest(CFrameReader& reader, CFieldSink& sink, uint8_t code) {
    if (code == CMD_SEARCH) {
        reader.Byte("corvian.oem");
        reader.Bytes("corvian.reserved", 3);
        return;
    }
    reader.Text("corvian.target", false, false);
    switch (code) {
    case CMD_LOGIN:
        reader.Text("corvian.user", false, true);
        reader.Text("corvian.password", false, true);
        reader.Byte("corvian.login_end", true);
        break;
    case CMD_SET_PASSWORD:
        for (const char* name : {"corvian.old_user", "corvian.old_password", "corvian.new_user",
                                 "corvian.new_password"})
            reader.Text(name, false, true);
        break;
    case CMD_TRANSMIT_DATA: {
        const auto length = reader.Take(2);
        if (length.empty())
            return;
        sink.Add("corvian.block_length", Decimal(BigEndian16(length)));
        // Only the low byte counts; the high byte is always 0.
        if (const auto pack = reader.Take(length[1]); !pack.empty())
            AddPack(sink, pack);
        break;
    }
    case CMD_LOGOUT_RESET:
        reader.Byte("corvian.parameter");
        break;
    default:
        break;
    }
}

void DecodeReply(CFrameReader& reader, CFieldSink& sink, uint8_t code) {
    if (code == CMD_SEARCH) {
        reader.Text("corvian.device_name", true, false);
        reader.Text("corvian.cpu_id", true, false);
        if (const auto mac = reader.Take(6); !mac.empty())
            sink.Add("corvian.mac", Ether(mac));
        if (reader.Limit() - reader.Position() >= 6 && reader.Limit() > reader.Position()) {
            reader.Byte("corvian.model");
            reader.Byte("corvian.oem");
            reader.Byte("corvian.variant");
            reader.Bytes("corvian.extra", 4);
        }
        return;
    }
    reader.Text("corvian.cpu_id", true, false);
    const auto status = reader.Byte("corvian.status");
    if (code == CMD_TRANSMIT_DATA && status == 0) {
        const auto count = reader.Byte("corvian.data_count");
        if (count && reader.Has(*count))
            AddPageData(sink, reader.Take(*count));
    }
}

void DecodeFrame(std::span<const uint8_t> frame, TraceDirection direction, CFieldSink& sink) {
    if (frame.size() < kMinFrame)
        return;
    const uint16_t lengthField = BigEndian16(frame);
    sink.Add("corvian.frame_length", Decimal(lengthField));
    // A request's length field counts the bytes after it, a reply's the
    // whole frame.
    size_t frameEnd = direction == TraceDirection::Reply ? lengthField : lengthField + 2u;
    if (frameEnd != frame.size() && (frameEnd > frame.size() || frameEnd < kMinFrame))
        frameEnd = frame.size();
    const uint8_t code = frame[2];
    sink.Add("corvian.command", Decimal(code));
    sink.Add("corvian.transaction", Decimal(BigEndian16(frame.subspan(3, 2))));
    const size_t checksumAt = frameEnd - 2;
    CFrameReader reader(frame, 5, checksumAt, sink);
    if (code >= CMD_SEARCH && code <= CMD_LOGOUT_RESET) {
        if (direction == TraceDirection::Reply)
            DecodeReply(reader, sink, code);
        else
            DecodeRequest(reader, sink, code);
    }
    AddChecksum(sink, "corvian.crc", frame.subspan(checksumAt, 2),
                Crc16Modbus(frame.subspan(2, checksumAt - 2)));
}

} // namespace

TraceFields DecodeDatagram(std::span<const uint8_t> datagram, TraceDirection direction) {
    CFieldSink sink;
    if (datagram.size() < kEnvelopeHeaderSize)
        return sink.Take();
    sink.Add("corvian.direction", direction == TraceDirection::Reply ? "1" : "0");
    const uint16_t envelopeLength = BigEndian16(datagram);
    sink.Add("corvian.length", Decimal(envelopeLength));
    sink.Add("corvian.key", Hex(datagram[2], 2));
    const size_t available = datagram.size() - kEnvelopeHeaderSize;
    size_t frameSize = envelopeLength >= 1 ? envelopeLength - 1u : available;
    if (envelopeLength < 1 || frameSize > available)
        frameSize = available;
    std::vector<uint8_t> frame(frameSize);
    for (size_t i = 0; i < frameSize; ++i)
        frame[i] = datagram[kEnvelopeHeaderSize + i] ^ datagram[2];
    DecodeFrame(frame, direction, sink);
    return sink.Take();
}

std::string FormatTraceLine(const TraceFields& fields) {
    std::string line;
    for (const auto& [name, value] : fields) {
        if (!line.empty())
            line += '\t';
        line += name;
        line += '=';
        line += value;
    }
    return line;
}

int CTraceFile::Open(const std::string& path, std::string& error) {
    m_file.reset(std::fopen(path.c_str(), "w"));
    if (!m_file) {
        error = "--trace " + path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

void CTraceFile::Write(TraceDirection direction, const TraceEndpoints& endpoints,
                       std::span<const uint8_t> datagram) {
    if (!m_file)
        return;
    TraceFields fields{
        {"ip.src", FormatIpv4(endpoints.source)},
        {"udp.srcport", Decimal(endpoints.sourcePort)},
        {"ip.dst", FormatIpv4(endpoints.destination)},
        {"udp.dstport", Decimal(endpoints.destinationPort)},
    };
    for (auto& field : DecodeDatagram(datagram, direction))
        fields.push_back(std::move(field));
    const std::string line = FormatTraceLine(fields) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_file.get());
    std::fflush(m_file.get());
}
