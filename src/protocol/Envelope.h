#pragma once
// The datagram envelope's checksums and random draws. Wrap and Unwrap are
// members of CDeviceManager; these are the free functions around them.
//
// Envelope: L (2 bytes, big-endian, = 1 + frame length), key (1 byte),
// the frame XORed with the key. Frame: length field, command code,
// transaction, fields, CRC-16/MODBUS low byte first.

#include <cstddef>
#include <cstdint>
#include <span>

// Standard CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR).
// Only the low 16 bits of the count are used; no bytes give 0xFFFF.
uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

// A reply frame whose length field counts the whole frame: 1 when its
// checksum is right, 0 when wrong, -1 when the length field is impossible
// (below 4, or more than the count given).
int CheckFrame(std::span<const uint8_t> frame);

// The process-wide generator shared by both draws.
void SeedRandom(uint32_t seed);
uint8_t DrawKey();          // 1 to 254
uint16_t DrawTransaction(); // 1 to 65534

// Sizes of the envelope's header (L and the key), and of a frame's length
// field and checksum.
inline constexpr size_t kEnvelopeHeaderSize = 3;
inline constexpr size_t kFrameLengthFieldSize = 2;
inline constexpr size_t kFrameChecksumSize = 2;

// Frame field offsets shared by requests and replies.
inline constexpr int kFrameCommandOffset = 2;
inline constexpr int kFrameTransactionOffset = 3;
inline constexpr int kFrameFieldsOffset = 5;

enum CommandCode : uint8_t {
    CMD_SEARCH = 1,
    CMD_LOGIN = 2,
    CMD_SET_PASSWORD = 3,
    CMD_TRANSMIT_DATA = 4,
    CMD_LOGOUT_RESET = 5,
};
