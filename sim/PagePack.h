#pragma once
// The pack that a transmit request carries around a page request, and the
// page data that the controller answers with. Both share one header shape:
//
//   value, 0D, 00, count, 00, page command (low byte), 80, 00, ...
//
// The pack then holds the command's data and ends with the CRC-16/MODBUS of
// everything before it. The page reply echoes the first three bytes, puts
// the count of the bytes after the count byte, the command word, 80 00, and
// for a read the block and its ParamBlockCrc (low byte first).

#include <cstddef>
#include <cstdint>
#include <span>

struct PagePack {
    uint8_t value = 0;    // first byte, echoed in the reply
    uint16_t command = 0; // 0x0021 read, 0x0020 write, ...
    std::span<const uint8_t> data;
};

// false when the block is no well-formed pack: a marker byte, the count or
// the checksum is wrong.
bool ParsePagePack(std::span<const uint8_t> block, PagePack& pack);

// Page data answering a read with the stored block; its size, 0 when out is
// too small.
size_t BuildReadReply(uint8_t value, std::span<const uint8_t> block, std::span<uint8_t> out);

// Page data acknowledging a write; its size, 0 when out is too small.
size_t BuildWriteAcknowledgement(uint8_t value, std::span<uint8_t> out);

// The block of a write pack's data, when its ParamBlockCrc (the two bytes
// after it) is right and it has the expected size; empty otherwise.
std::span<const uint8_t> CheckedWriteBlock(std::span<const uint8_t> data, size_t blockSize);
