#pragma once
// The checks a received datagram must pass before it is worth the window's
// time, made where it arrives: the same unwrapping, checksum and field
// reading that reply processing does, with the same count (the datagram's
// real length + 4). What fails them would only be logged and dropped there.

#include "protocol/Records.h"

#include <array>
#include <cstddef>
#include <cstdint>

enum class ReplyRejection : uint8_t {
    None,
    Unwrap,      // too short, or the envelope announces more than came
    Checksum,    // the frame's length field is impossible or its checksum wrong
    Fields,      // a field runs past the checksum
    CommandCode, // not one of the five replies
    ForeignOem,  // a search reply of another maker's controller
};
inline constexpr size_t kReplyRejectionCount = 6;

struct ScreenedReply; // protocol/ScreenedReply.h

// None when reply processing would handle the datagram, else why not.
// oemCode: the module's, which search replies with the extension must carry.
ReplyRejection ScreenReply(const ReceivedDatagram& datagram, uint8_t oemCode);
// The same, keeping what it found in into.
ReplyRejection ScreenReply(const ReceivedDatagram& datagram, uint8_t oemCode, ScreenedReply& into);
// The same for a record that counts count bytes (sender and data).
ReplyRejection ScreenRecord(const RECVDATA& record, int count, uint8_t oemCode,
                            ScreenedReply& into);

// The cause as the flood summary line names it.
const char* RejectionName(ReplyRejection rejection);
