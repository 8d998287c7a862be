#include "protocol/ReplyParser.h"

#include "protocol/ByteCursor.h"
#include "protocol/Envelope.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kExtensionThreshold = 6;

// The frame up to the end its length field gives, checksum included; none
// when that end lies outside the frame or before the fields.
std::optional<std::span<const uint8_t>> Framed(std::span<const uint8_t> frame) {
    if (frame.size() < 2)
        return std::nullopt;
    const size_t length = static_cast<size_t>(frame[0]) << 8 | frame[1];
    if (length > frame.size() || length < kFrameFieldsOffset + kFrameChecksumSize)
        return std::nullopt;
    return frame.first(length);
}

// A reader over the reply's fields: from after the transaction up to the
// checksum, so that no field can take checksum bytes or what lies beyond.
std::optional<ByteReader> FieldReader(std::span<const uint8_t> frame) {
    const auto framed = Framed(frame);
    if (!framed)
        return std::nullopt;
    return ByteReader(framed->first(framed->size() - kFrameChecksumSize), kFrameFieldsOffset);
}

std::string ReadText(ByteReader& reader) {
    const size_t count = std::min<size_t>(reader.Get8(), kReplyTextLimit);
    const auto bytes = reader.GetBytes(count);
    // Taken whole rather than byte by byte: every search reply has two texts,
    // and a large plant's search brings a few hundred thousand replies.
    const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
    const size_t length =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data())
                        : bytes.size();
    return {reinterpret_cast<const char*>(bytes.data()), length};
}

} // namespace

std::optional<DeviceInfo> ParseSearchReply(std::span<const uint8_t> frame,
                                           const std::array<uint8_t, 4>& sender) {
    auto reader = FieldReader(frame);
    if (!reader)
        return std::nullopt;
    DeviceInfo info;
    info.address = sender;
    info.name = ReadText(*reader);
    info.cpuId = ReadText(*reader);
    const auto mac = reader->GetBytes(info.mac.size());
    std::ranges::copy(mac, info.mac.begin());
    if (reader->Overrun())
        return std::nullopt;
    // The extension is there when at least six bytes are left before the
    // checksum, and it has seven: with exactly six, its last extra byte is
    // the checksum's first, read where it stands. Only that byte may come
    // from the checksum, so this reader ends at the frame's end.
    if (reader->Remaining() >= kExtensionThreshold) {
        ByteReader extension(*Framed(frame), reader->Position());
        info.hasExtension = true;
        info.model = extension.Get8();
        info.oemCode = extension.Get8();
        info.variant = extension.Get8();
        std::ranges::copy(extension.GetBytes(info.extra.size()), info.extra.begin());
    }
    return info;
}

std::optional<StatusReply> ParseStatusReply(std::span<const uint8_t> frame) {
    auto reader = FieldReader(frame);
    if (!reader)
        return std::nullopt;
    StatusReply reply;
    reply.firstText = ReadText(*reader);
    reply.status = reader->Get8();
    if (reader->Overrun())
        return std::nullopt;
    return reply;
}

std::optional<TransmitReply> ParseTransmitReply(std::span<const uint8_t> frame) {
    auto reader = FieldReader(frame);
    if (!reader)
        return std::nullopt;
    TransmitReply reply;
    reply.firstText = ReadText(*reader);
    reply.status = reader->Get8();
    if (reply.status == 0) {
        const uint8_t count = reader->Get8();
        const auto data = reader->GetBytes(count);
        reply.data.assign(data.begin(), data.end());
    }
    if (reader->Overrun())
        return std::nullopt;
    return reply;
}

std::string FormatAddress(std::span<const uint8_t, 4> a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

std::string FormatMac(std::span<const uint8_t, 6> m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}
