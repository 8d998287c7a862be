#pragma once
// Test helpers: reply frames as a controller builds them, and the received
// record they arrive in.

#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/Records.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// The length field counts the whole frame; the checksum covers everything
// after the field.
inline std::vector<uint8_t> Reply(uint8_t code, const std::vector<uint8_t>& fields) {
    std::vector<uint8_t> frame = {0, 0, code, 0x12, 0x34};
    frame.insert(frame.end(), fields.begin(), fields.end());
    const size_t length = frame.size() + 2;
    frame[0] = static_cast<uint8_t>(length >> 8);
    frame[1] = static_cast<uint8_t>(length);
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// A wire text: length byte and bytes.
inline std::vector<uint8_t> Text(std::string_view text) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The frame wrapped into an envelope, as a datagram received from the
// sender's address and port, with its real length beside the record.
inline ReceivedDatagram ReceivedFrom(const std::array<uint8_t, 4>& sender, uint16_t port,
                                     const std::vector<uint8_t>& frame) {
    std::array<uint8_t, 1024> envelope{};
    const int length = CDeviceManager().Wrap(frame, envelope);
    return ReceivedDatagram::FromDatagram(sender, port,
                                          std::span(envelope).first(length > 0 ? length : 0));
}

// The same frame as a bare record, which counts by its length byte alone.
inline RECVDATA Received(const std::array<uint8_t, 4>& sender, const std::vector<uint8_t>& frame) {
    return ReceivedFrom(sender, 5000, frame).record;
}
