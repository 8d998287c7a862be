/*
 * Frames a reply in two steps around the caller's fields. BeginReply skips the length field, and
 * FinishReply appends the checksum and then fills that field, so both need the same buffer.
 */
#include "ReplyFrame.h"

#include "protocol/Envelope.h"

ByteWriter BeginReply(std::span<uint8_t> out, uint8_t code, uint16_t transaction) {
    ByteWriter writer(out, kFrameLengthFieldSize);
    writer.Put8(code);
    writer.Put16BE(transaction);
    return writer;
}

size_t FinishReply(ByteWriter& writer, std::span<uint8_t> out) {
    if (writer.Overflowed())
        return 0;
    const uint16_t crc = Crc16Modbus(writer.Written().subspan(kFrameLengthFieldSize));
    writer.Put16LE(crc);
    // Asked again because the checksum itself may not have fitted.
    if (writer.Overflowed())
        return 0;
    const size_t length = writer.Position();
    ByteWriter(out).Put16BE(static_cast<uint16_t>(length));
    return length;
}

void CorruptChecksum(std::span<uint8_t> frame) {
    if (frame.size() >= kFrameChecksumSize)
        frame[frame.size() - kFrameChecksumSize] ^= 0xFF;
}
