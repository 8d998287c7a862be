/*
 * Opens a received request in stages, from the envelope to the frame's length to its checksum, and
 * returns the fault of the first stage that fails. The order matters, because each size test makes
 * the reads after it valid. The frame is filled only when every stage has passed, and its fields
 * point into frameBuffer, not into the datagram.
 */
#include "RequestFrame.h"

#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

namespace {

// Length field, code, transaction and checksum: a frame without fields.
constexpr size_t kMinRequestFrame = kFrameFieldsOffset + kFrameChecksumSize;

// Indexed by the value of RequestFault, so the names must keep the enumeration's order.
constexpr std::array<const char*, kRequestFaultCount> kFaultNames = {
    "none", "envelope", "length", "checksum", "code", "fields", "target",
};

uint16_t ReadBE16(std::span<const uint8_t> bytes, size_t offset) {
    // Reads two bytes without a check; callers make sure that offset + 1 is in range.
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

} // namespace

const char* RequestFaultName(RequestFault fault) {
    return kFaultNames[static_cast<size_t>(fault)];
}

RequestFault OpenRequest(std::span<const uint8_t> datagram,
                         std::span<uint8_t, kMaxRequestDatagram> frameBuffer, RequestFrame& frame) {
    // The controller takes L at its word only when it is the datagram's own
    // size: a shorter L would leave bytes unexplained, a longer one is a lie.
    if (datagram.size() < kEnvelopeHeaderSize + kMinRequestFrame ||
        datagram.size() > kMaxRequestDatagram ||
        ReadBE16(datagram, 0) != datagram.size() - kFrameLengthFieldSize)
        return RequestFault::Envelope;
    const int unwrapped = CDeviceManager(0).Unwrap(datagram, frameBuffer);
    // The minimum is cast to int so that a negative result compares as too small and not as a huge
    // unsigned number.
    if (unwrapped < static_cast<int>(kMinRequestFrame))
        return RequestFault::Envelope;
    const auto bytes = std::span<const uint8_t>(frameBuffer).first(static_cast<size_t>(unwrapped));

    // The length leaves out its own two bytes: a frame of 20 bytes must say 18.
    if (ReadBE16(bytes, 0) != bytes.size() - kFrameLengthFieldSize)
        return RequestFault::Length;

    const size_t checksumAt = bytes.size() - kFrameChecksumSize;
    const uint16_t crc =
        Crc16Modbus(bytes.subspan(kFrameLengthFieldSize, checksumAt - kFrameLengthFieldSize));
    if (bytes[checksumAt] != static_cast<uint8_t>(crc) ||
        bytes[checksumAt + 1] != static_cast<uint8_t>(crc >> 8))
        return RequestFault::Checksum;

    frame.code = bytes[kFrameCommandOffset];
    frame.transaction = ReadBE16(bytes, kFrameTransactionOffset);
    // What lies between the transaction and the checksum; empty for a frame of the minimum size.
    frame.fields = bytes.subspan(kFrameFieldsOffset, checksumAt - kFrameFieldsOffset);
    return RequestFault::None;
}

std::string_view ReadText(ByteReader& reader) {
    const uint8_t count = reader.Get8();
    const auto bytes = reader.GetBytes(count);
    // The view has no terminator and is valid only while the bytes behind the reader are.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
