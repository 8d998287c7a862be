/*
 * Makes one datagram per call for a chosen kind of junk. Except for purely random bytes, a builder
 * writes a reply frame into a local buffer, and its returned length selects the part that Wrapped
 * puts into an envelope. The contents are drawn from the caller's generator, so an added or
 * reordered draw changes what later calls produce.
 */
#include "JunkDatagrams.h"

#include "ReplyFrame.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

#include <array>
#include <string>

namespace {

uint8_t RandomByte(std::mt19937& random) {
    return static_cast<uint8_t>(random() & 0xFF);
}

// The count goes out as one byte, so length must stay within 255 to match the letters that follow.
void PutRandomText(ByteWriter& writer, size_t length, std::mt19937& random) {
    writer.Put8(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i)
        writer.Put8(static_cast<uint8_t>('A' + random() % 26));
}

// A search reply as a controller builds it, its extension carrying oem.
size_t SearchReply(ReplyBuffer& frame, uint8_t oem, std::mt19937& random) {
    ByteWriter writer = BeginReply(frame, CMD_SEARCH, static_cast<uint16_t>(random()));
    PutRandomText(writer, 4 + random() % 12, random);
    PutRandomText(writer, 8 + random() % 24, random);
    for (int i = 0; i < 6; ++i)
        writer.Put8(RandomByte(random));
    writer.Put8(static_cast<uint8_t>(random() % 2)); // model
    writer.Put8(oem);
    writer.Put8(0);
    for (int i = 0; i < 4; ++i)
        writer.Put8(RandomByte(random));
    return FinishReply(writer, frame);
}

// A reply that checks, whose CPU ID claims more bytes than the frame holds.
size_t TruncatedReply(ReplyBuffer& frame, std::mt19937& random) {
    ByteWriter writer = BeginReply(frame, CMD_SEARCH, static_cast<uint16_t>(random()));
    PutRandomText(writer, 4, random);
    // Claims 40 to 99 bytes while only five and the checksum follow. The checksum is still right,
    // so only a check of the count against the frame's end finds the fault.
    writer.Put8(static_cast<uint8_t>(40 + random() % 60));
    for (int i = 0; i < 5; ++i)
        writer.Put8(RandomByte(random));
    return FinishReply(writer, frame);
}

size_t UnknownCommandReply(ReplyBuffer& frame, std::mt19937& random) {
    uint8_t code = RandomByte(random);
    // Moves a known code up by the size of the known range, out of it: with codes 1 to 5, 1
    // becomes 6 and 5 becomes 10.
    if (code >= CMD_SEARCH && code <= CMD_LOGOUT_RESET)
        code = static_cast<uint8_t>(code + 5);
    ByteWriter writer = BeginReply(frame, code, static_cast<uint16_t>(random()));
    PutRandomText(writer, 8, random);
    writer.Put8(0);
    return FinishReply(writer, frame);
}

std::vector<uint8_t> Wrapped(std::span<const uint8_t> frame) {
    std::array<uint8_t, kMaxReplyFrame + kEnvelopeHeaderSize> envelope{};
    const int length = CDeviceManager(1).Wrap(frame, envelope);
    // A failed wrap gives an empty vector, which MakeJunk hands on as it is.
    if (length <= 0)
        return {};
    return {envelope.begin(), envelope.begin() + length};
}

} // namespace

bool ParseJunkKind(std::string_view text, JunkKind& kind) {
    static constexpr std::pair<std::string_view, JunkKind> kNames[] = {
        {"random", JunkKind::RandomBytes},     {"checksum", JunkKind::BadChecksum},
        {"fields", JunkKind::TruncatedFields}, {"oem", JunkKind::ForeignOem},
        {"code", JunkKind::UnknownCommand},
    };
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            kind = value;
            return true;
        }
    }
    // No name matched exactly, case included; kind keeps its old value.
    return false;
}

std::vector<uint8_t> MakeJunk(JunkKind kind, uint8_t moduleOem, std::mt19937& random) {
    ReplyBuffer frame{};
    switch (kind) {
    case JunkKind::RandomBytes: {
        std::vector<uint8_t> bytes(1 + random() % 300);
        for (uint8_t& byte : bytes)
            byte = RandomByte(random);
        return bytes;
    }
    case JunkKind::BadChecksum: {
        const size_t length = SearchReply(frame, moduleOem, random);
        // Spoiled after the frame is finished and before it is wrapped, so the fault sits in the
        // frame and not in the envelope.
        CorruptChecksum(std::span(frame).first(length));
        return Wrapped(std::span(frame).first(length));
    }
    case JunkKind::TruncatedFields:
        // The span refers to the buffer itself, so it sees the bytes that the builder writes while
        // its length is being worked out.
        return Wrapped(std::span(frame).first(TruncatedReply(frame, random)));
    case JunkKind::ForeignOem: {
        // The mask runs from 1 to 255 and is never 0, so at least one bit flips and the result
        // differs from moduleOem.
        const uint8_t foreign = static_cast<uint8_t>(moduleOem ^ (1 + random() % 255));
        return Wrapped(std::span(frame).first(SearchReply(frame, foreign, random)));
    }
    case JunkKind::UnknownCommand:
        return Wrapped(std::span(frame).first(UnknownCommandReply(frame, random)));
    }
    return {};
}
