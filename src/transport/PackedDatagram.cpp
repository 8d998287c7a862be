#include "transport/PackedDatagram.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Kind, length byte, sender (4), real length (2), sender port (2), stored
// data bytes (2).
constexpr size_t kHeaderSize = 12;
constexpr std::array<uint8_t, RECVDATA::kDataCapacity> kZeros{};

// The data bytes a record needs: up to its datagram's real length, or all
// of them when something lies beyond (a record not made by the receive
// thread), so that every record comes out as it went in.
size_t StoredBytes(const ReceivedDatagram& datagram) {
    const size_t kept = std::min<size_t>(datagram.length, RECVDATA::kDataCapacity);
    const auto rest = datagram.record.Data().subspan(kept);
    return std::memcmp(rest.data(), kZeros.data(), rest.size()) == 0 ? kept
                                                                     : RECVDATA::kDataCapacity;
}

void Put16(uint8_t* at, size_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

} // namespace

size_t PackedSize(const ReceivedDatagram& datagram) {
    return kHeaderSize + StoredBytes(datagram);
}

void AppendPacked(std::vector<uint8_t>& to, const ReceivedDatagram& datagram) {
    const size_t stored = StoredBytes(datagram);
    const size_t at = to.size();
    to.resize(at + kHeaderSize + stored);
    uint8_t* header = to.data() + at;
    header[0] = datagram.record.Kind();
    header[1] = datagram.record.Length();
    std::memcpy(header + 2, datagram.record.Sender().data(), 4);
    Put16(header + 6, datagram.length);
    Put16(header + 8, datagram.senderPort);
    Put16(header + 10, stored);
    std::memcpy(header + kHeaderSize, datagram.record.Data().data(), stored);
}

size_t UnpackDatagram(std::span<const uint8_t> from, ReceivedDatagram& into) {
    if (from.size() < kHeaderSize)
        return 0;
    const uint8_t* header = from.data();
    const size_t stored = Get16(header + 10);
    if (stored > RECVDATA::kDataCapacity || from.size() < kHeaderSize + stored)
        return 0;
    into.record.Kind() = header[0];
    into.record.Length() = header[1];
    std::memcpy(into.record.Sender().data(), header + 2, 4);
    into.length = Get16(header + 6);
    into.senderPort = Get16(header + 8);
    const auto data = into.record.Data();
    std::memcpy(data.data(), header + kHeaderSize, stored);
    std::memset(data.data() + stored, 0, data.size() - stored);
    return kHeaderSize + stored;
}
