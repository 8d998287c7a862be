#pragma once
// Opening the requests that reach a controller: the envelope around the
// frame, the frame's length field, its checksum and its command code. Only
// a request that passes every check is handled; every other one is counted
// by the reason it failed and left unanswered.
//
// Request frame: length field (the bytes after it), code, transaction (BE),
// fields, CRC-16/MODBUS of everything after the length field, low byte first.

#include "protocol/ByteCursor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The largest envelope a controller takes: a transmit request of the biggest
// pack with the longest target still fits.
inline constexpr size_t kMaxRequestDatagram = 1024;

enum class RequestFault {
    None,
    Envelope, // L does not match the datagram, or no room for a frame
    Length,   // the frame's length field does not match the frame
    Checksum, // CRC-16/MODBUS wrong
    Code,     // no such command
    Fields,   // the fields do not fill the frame exactly as the command says
    Target,   // no controller reached by the datagram has the target CPU ID
};
inline constexpr size_t kRequestFaultCount = 7;

const char* RequestFaultName(RequestFault fault);

struct RequestFrame {
    uint8_t code = 0;
    uint16_t transaction = 0;
    std::span<const uint8_t> fields; // after the transaction, before the checksum
};

// Unwraps the datagram into frameBuffer and checks envelope, length field and
// checksum. The command code is not looked at here.
RequestFault OpenRequest(std::span<const uint8_t> datagram,
                         std::span<uint8_t, kMaxRequestDatagram> frameBuffer, RequestFrame& frame);

// A wire text: a length byte and that many bytes. Empty, with the reader's
// overrun mark set, when the bytes run past the fields.
std::string_view ReadText(ByteReader& reader);
