/*
 * Copies received datagrams into fixed-size records and moves those records in and out of queue
 * objects. The record cuts long datagrams and its length byte wraps, so the ReceivedDatagram
 * overloads carry the real length and the sender's port beside it. The model data of a listed
 * device is copied here too, through pointers that may be null.
 */
#include "protocol/Records.h"

#include <algorithm>

RECVDATA RECVDATA::FromDatagram(std::span<const uint8_t, 4> sender,
                                std::span<const uint8_t> datagram) {
    RECVDATA record;
    record.Kind() = kKindDatagram;
    // 251 data bytes give 255, 252 give 0 and 300 give 48.
    record.Length() = static_cast<uint8_t>(datagram.size() + 4);
    std::ranges::copy(sender, record.Sender().begin());
    // Bytes past the capacity are dropped; after a shorter datagram the record keeps its initial
    // zeros.
    const size_t kept = std::min(datagram.size(), kDataCapacity);
    std::ranges::copy(datagram.first(kept), record.Data().begin());
    return record;
}

ReceivedDatagram ReceivedDatagram::FromDatagram(std::span<const uint8_t, 4> sender,
                                                uint16_t senderPort,
                                                std::span<const uint8_t> datagram) {
    ReceivedDatagram received;
    received.record = RECVDATA::FromDatagram(sender, datagram);
    // Counts the bytes the record dropped as well, and stops at 65535 instead of wrapping.
    received.length = static_cast<uint16_t>(std::min<size_t>(datagram.size(), UINT16_MAX));
    received.senderPort = senderPort;
    return received;
}

void CModelInfoObj::SetInfo(uint8_t model, uint8_t oemCode, uint8_t variant, const uint8_t* extra) {
    m_byModel = model;
    m_byOemCode = oemCode;
    m_byVariant = variant;
    if (extra)
        std::copy_n(extra, m_extra.size(), m_extra.begin());
}

void CModelInfoObj::GetInfo(uint8_t* model, uint8_t* oemCode, uint8_t* variant,
                            uint8_t* extra) const {
    if (model)
        *model = m_byModel;
    if (oemCode)
        *oemCode = m_byOemCode;
    if (variant)
        *variant = m_byVariant;
    if (extra)
        std::ranges::copy(m_extra, extra);
}

// Leaves m_wDatagramLength and m_wSenderPort as they were; the ReceivedDatagram overload sets them
// after calling this one.
void CReadDataObj::Fill(const RECVDATA* record) {
    if (!record)
        return;
    m_byKind = record->Kind();
    m_byLength = record->Length();
    // The 1024 bytes after kind and length are the 4 address bytes and the 1020 data bytes, kept
    // together in m_data.
    std::copy(record->bytes.begin() + 2, record->bytes.end(), m_data.begin());
}

RECVDATA* CReadDataObj::CopyOut(RECVDATA* record) const {
    if (!record)
        return nullptr;
    record->Kind() = m_byKind;
    record->Length() = m_byLength;
    std::ranges::copy(m_data, record->bytes.begin() + 2);
    return record;
}

void CReadDataObj::Fill(const ReceivedDatagram& datagram) {
    Fill(&datagram.record);
    m_wDatagramLength = datagram.length;
    m_wSenderPort = datagram.senderPort;
}

ReceivedDatagram CReadDataObj::CopyOut() const {
    ReceivedDatagram datagram;
    CopyOut(&datagram.record);
    datagram.length = m_wDatagramLength;
    datagram.senderPort = m_wSenderPort;
    return datagram;
}
