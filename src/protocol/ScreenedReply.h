#pragma once
// What the screen of received datagrams found in one of them.

#include "protocol/Records.h"
#include "protocol/ReplyParser.h"
#include "protocol/ReplyScreen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What screening found in one datagram, whether it passed or not, so that
// reply processing takes it as it stands instead of working it out again.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the frame's bytes are written before read
struct ScreenedReply {
    ReplyRejection rejection = ReplyRejection::Unwrap;
    int frameLength = -1; // Unwrap's result: the frame's length, or -1
    bool checked = false; // CheckFrame accepted the frame
    // The frame's bytes, up to frameLength; what lies beyond is undefined.
    std::array<uint8_t, RECVDATA::kDataCapacity> frame;
    std::optional<DeviceInfo> search; // a checked search reply's fields, when they read

    std::span<const uint8_t> Frame() const {
        return std::span(frame).first(frameLength > 0 ? static_cast<size_t>(frameLength) : 0);
    }
};
