#pragma once
// Building the controller's reply frames. Unlike a request, a reply's length
// field counts the whole frame, itself included, so the checksum sits at
// length - 2; the checksum covers everything after the length field.

#include "protocol/ByteCursor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Room for the biggest reply: a transmit reply carrying a full block.
inline constexpr size_t kMaxReplyFrame = 512;
using ReplyBuffer = std::array<uint8_t, kMaxReplyFrame>;

// Starts a reply: room for the length field, the code, the request's
// transaction echoed.
ByteWriter BeginReply(std::span<uint8_t> out, uint8_t code, uint16_t transaction);

// Appends the checksum and fills the length field; the frame's size, or 0
// when anything did not fit.
size_t FinishReply(ByteWriter& writer, std::span<uint8_t> out);

// Spoils a finished frame's checksum, as line noise would.
void CorruptChecksum(std::span<uint8_t> frame);
