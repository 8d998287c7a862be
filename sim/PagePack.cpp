/*
 * Checks the packs that arrive with page requests and builds the page data that answers them. Two
 * checksums are at work: the pack's own covers its header and data, while ParamBlockCrc covers
 * just the parameter block inside. A write therefore needs both ParsePagePack and
 * CheckedWriteBlock before its block can be used.
 */
#include "PagePack.h"

#include "config/EthernetParams.h"
#include "protocol/ByteCursor.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

namespace {

constexpr size_t kPackHeaderSize = 8;
constexpr size_t kChecksumSize = 2;
// The count byte counts from the byte after it: the command word, 80 00,
// and whatever follows up to (the pack: excluding) the checksum.
constexpr size_t kBytesBeforeCounted = 4;

// The header shared by packs and page replies.
void PutPageHeader(ByteWriter& writer, uint8_t value, uint8_t count, uint16_t command) {
    writer.Put8(value);
    writer.Put8(kPackTag);
    writer.Put8(0);
    writer.Put8(count);
    writer.Put16BE(command);
    writer.Put8(kPackMarker);
    writer.Put8(0);
}

} // namespace

bool ParsePagePack(std::span<const uint8_t> block, PagePack& pack) {
    if (block.size() < kPackHeaderSize + kChecksumSize)
        return false;
    const size_t checksumAt = block.size() - kChecksumSize;
    const uint16_t crc = Crc16Modbus(block.first(checksumAt));
    if (block[checksumAt] != static_cast<uint8_t>(crc) ||
        block[checksumAt + 1] != static_cast<uint8_t>(crc >> 8))
        return false;

    // The fields are stored before the header is judged below, so pack may already be changed when
    // the result is false.
    ByteReader reader(block.first(checksumAt));
    pack.value = reader.Get8();
    const uint8_t tag = reader.Get8();
    const uint8_t zero = reader.Get8();
    const uint8_t count = reader.Get8();
    pack.command = reader.Get16BE();
    const uint8_t marker = reader.Get8();
    const uint8_t zeroAfterMarker = reader.Get8();
    pack.data = reader.GetBytes(reader.Remaining());
    // The smallest pack has 10 bytes and its checksum at 8, so its count must be 4. Only the low
    // eight bits are compared, as the field is one byte wide.
    return tag == kPackTag && zero == 0 && marker == kPackMarker && zeroAfterMarker == 0 &&
           count == static_cast<uint8_t>(checksumAt - kBytesBeforeCounted);
}

size_t BuildReadReply(uint8_t value, std::span<const uint8_t> block, std::span<uint8_t> out) {
    ByteWriter writer(out);
    // The command word and 80 00 give 4, the checksum 2: a block of 100 bytes has a count of 106.
    const size_t count = kPackHeaderSize - kBytesBeforeCounted + block.size() + kChecksumSize;
    PutPageHeader(writer, value, static_cast<uint8_t>(count), kPageCommandRead);
    writer.PutBytes(block);
    writer.Put16LE(ParamBlockCrc(block));
    return writer.Overflowed() ? 0 : writer.Position();
}

size_t BuildWriteAcknowledgement(uint8_t value, std::span<uint8_t> out) {
    ByteWriter writer(out);
    // The count is 4 here, since nothing follows the header.
    PutPageHeader(writer, value, kPackHeaderSize - kBytesBeforeCounted, kPageCommandWrite);
    return writer.Overflowed() ? 0 : writer.Position();
}

std::span<const uint8_t> CheckedWriteBlock(std::span<const uint8_t> data, size_t blockSize) {
    // The exact size is checked first, which keeps the two checksum reads below in range. An empty
    // result means refusal, so a blockSize of 0 could not be told from a failure.
    if (data.size() != blockSize + kChecksumSize)
        return {};
    const auto block = data.first(blockSize);
    const uint16_t crc = ParamBlockCrc(block);
    if (data[blockSize] != static_cast<uint8_t>(crc) ||
        data[blockSize + 1] != static_cast<uint8_t>(crc >> 8))
        return {};
    return block;
}
