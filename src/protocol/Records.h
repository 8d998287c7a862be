#pragma once
// The received-datagram record and the two plain records that live in the
// search window's shared lists.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One received datagram, 1026 bytes: kind (1), length (datagram length + 4,
// modulo 256), sender IPv4 address in network order, up to 1020 data bytes.
struct RECVDATA {
    static constexpr size_t kSize = 1026;
    static constexpr size_t kDataOffset = 6;
    static constexpr size_t kDataCapacity = kSize - kDataOffset;
    static constexpr uint8_t kKindDatagram = 1;

    std::array<uint8_t, kSize> bytes{};

    uint8_t& Kind() { return bytes[0]; }
    uint8_t Kind() const { return bytes[0]; }
    uint8_t& Length() { return bytes[1]; }
    uint8_t Length() const { return bytes[1]; }
    std::span<uint8_t, 4> Sender() { return std::span(bytes).subspan<2, 4>(); }
    std::span<const uint8_t, 4> Sender() const { return std::span(bytes).subspan<2, 4>(); }
    std::span<uint8_t, kDataCapacity> Data() { return std::span(bytes).subspan<kDataOffset>(); }
    std::span<const uint8_t, kDataCapacity> Data() const {
        return std::span(bytes).subspan<kDataOffset>();
    }

    // Kind 1, the length byte, the sender and the first 1020 bytes.
    static RECVDATA FromDatagram(std::span<const uint8_t, 4> sender,
                                 std::span<const uint8_t> datagram);
};
static_assert(sizeof(RECVDATA) == RECVDATA::kSize);

// A received record with what its one length byte cannot hold: the number of
// bytes the datagram brought (a reply may be longer than 251 bytes) and the
// UDP port it came from. The record itself stays as it is.
struct ReceivedDatagram {
    RECVDATA record;
    uint16_t length = 0;     // bytes received, at most the receive buffer
    uint16_t senderPort = 0; // host order

    // What reply processing counts: the sender address and the data, that is
    // the real length + 4 (the record's length byte whenever it does not wrap).
    int Count() const { return length + 4; }

    static ReceivedDatagram FromDatagram(std::span<const uint8_t, 4> sender, uint16_t senderPort,
                                         std::span<const uint8_t> datagram);
};

// A listed device: the model extension of its search reply and the mark of
// the device the last login was aimed at.
class CModelInfoObj {
public:
    virtual ~CModelInfoObj() = default;

    // extra may be null: m_extra is then left as it was.
    void SetInfo(uint8_t model, uint8_t oemCode, uint8_t variant, const uint8_t* extra);
    // extra may be null: only the three single bytes are written.
    void GetInfo(uint8_t* model, uint8_t* oemCode, uint8_t* variant, uint8_t* extra) const;

    uint8_t m_byModel = 0;
    uint8_t m_byOemCode = 0;
    uint8_t m_byVariant = 0;
    std::array<uint8_t, 4> m_extra{};
    int m_bSelected = 0;
};

// One queued datagram: a copy of a RECVDATA record, with the real length and
// the sender's port beside it.
class CReadDataObj {
public:
    virtual ~CReadDataObj() = default;

    void Fill(const RECVDATA* record);         // null changes nothing
    RECVDATA* CopyOut(RECVDATA* record) const; // null writes nothing, returns null
    void Fill(const ReceivedDatagram& datagram);
    ReceivedDatagram CopyOut() const;

    uint8_t m_byKind = 0;
    uint8_t m_byLength = 0;
    std::array<uint8_t, RECVDATA::kSize - 2> m_data{};
    uint16_t m_wDatagramLength = 0;
    uint16_t m_wSenderPort = 0;
};
