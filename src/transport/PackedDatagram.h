#pragma once
// A received datagram as the queues keep it: a small header and the data
// bytes up to its real length, one record after the other in a byte buffer,
// so that a burst of short replies takes a little more than their own size
// instead of a whole record each.

#include "protocol/Records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ScreenedReply; // protocol/ScreenedReply.h

// Bytes the packed datagram takes, header included.
size_t PackedSize(const ReceivedDatagram& datagram);

// Appends the packed datagram to `to`.
void AppendPacked(std::vector<uint8_t>& to, const ReceivedDatagram& datagram);

// Unpacks the record that starts `from` into `into`, whose record comes out
// whole (bytes beyond the stored data zero); the bytes it took, or 0 when
// `from` is too short to hold a record.
size_t UnpackDatagram(std::span<const uint8_t> from, ReceivedDatagram& into);

// The same with what the receive thread's screen found in the datagram, or
// none, after it: its frame at its length and a search reply's fields.
size_t PackedSize(const ReceivedDatagram& datagram, const ScreenedReply* screened);
void AppendPacked(std::vector<uint8_t>& to, const ReceivedDatagram& datagram,
                  const ScreenedReply* screened);
// Unpacks such a record; `screened` tells whether its findings came with it
// (into `found`, whose frame holds the frame's bytes and no more). The bytes
// it took, or 0 when `from` is too short to hold a record.
size_t UnpackDatagram(std::span<const uint8_t> from, ReceivedDatagram& into, ScreenedReply& found,
                      bool& screened);
