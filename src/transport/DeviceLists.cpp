#include "transport/DeviceLists.h"

#include "transport/Log.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A queued record's header: kind, length byte, sender (4), real length (2),
// sender port (2), stored data bytes (2).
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

int CDeviceLists::QueueDatagram(const ReceivedDatagram* datagram) {
    if (datagram == nullptr)
        return 0;
    const size_t stored = StoredBytes(*datagram);
    const size_t size = kHeaderSize + stored;
    {
        std::lock_guard guard(m_lockLists);
        const size_t queuedBytes = m_arrReceived.size() - m_nReceivedHead;
        if (m_nReceivedCount < kReceivedCapacity && queuedBytes + size <= kReceivedByteCapacity) {
            if (m_arrReceived.size() + size > 2 * kReceivedByteCapacity) {
                // What lies before the head is at least the byte bound, so
                // the move costs no more than the records taken since.
                m_arrReceived.erase(m_arrReceived.begin(),
                                    m_arrReceived.begin() +
                                        static_cast<ptrdiff_t>(m_nReceivedHead));
                m_nReceivedHead = 0;
            }
            const size_t at = m_arrReceived.size();
            m_arrReceived.resize(at + size);
            uint8_t* header = m_arrReceived.data() + at;
            header[0] = datagram->record.Kind();
            header[1] = datagram->record.Length();
            std::memcpy(header + 2, datagram->record.Sender().data(), 4);
            Put16(header + 6, datagram->length);
            Put16(header + 8, datagram->senderPort);
            Put16(header + 10, stored);
            std::memcpy(header + kHeaderSize, datagram->record.Data().data(), stored);
            ++m_nReceivedCount;
            return 1;
        }
    }
    // Logged once the lock is released: the file write need not hold up the
    // window's list operations.
    LogMessage("QueueDatagram: received queue full (%d), datagram dropped\n",
               static_cast<int>(kReceivedCapacity));
    return 0;
}

bool CDeviceLists::TakeNextDatagram(ReceivedDatagram& into) {
    std::lock_guard guard(m_lockLists);
    if (m_nReceivedCount == 0)
        return false;
    const uint8_t* header = m_arrReceived.data() + m_nReceivedHead;
    const size_t stored = Get16(header + 10);
    into.record.Kind() = header[0];
    into.record.Length() = header[1];
    std::memcpy(into.record.Sender().data(), header + 2, 4);
    into.length = Get16(header + 6);
    into.senderPort = Get16(header + 8);
    const auto data = into.record.Data();
    std::memcpy(data.data(), header + kHeaderSize, stored);
    std::memset(data.data() + stored, 0, data.size() - stored);
    m_nReceivedHead += kHeaderSize + stored;
    if (--m_nReceivedCount == 0) {
        m_arrReceived.clear(); // keeps its memory for the next burst
        m_nReceivedHead = 0;
    }
    return true;
}

std::optional<ReceivedDatagram> CDeviceLists::TakeNextDatagram() {
    ReceivedDatagram datagram;
    if (!TakeNextDatagram(datagram))
        return std::nullopt;
    return datagram;
}

void CDeviceLists::ClearReceivedQueue() {
    std::lock_guard guard(m_lockLists);
    m_arrReceived.clear();
    m_nReceivedHead = 0;
    m_nReceivedCount = 0;
}

size_t CDeviceLists::ReceivedCount() const {
    std::lock_guard guard(m_lockLists);
    return m_nReceivedCount;
}

CModelInfoObj* CDeviceLists::AddDeviceEntry(uint8_t model, uint8_t oemCode, uint8_t variant,
                                            const uint8_t* extra) {
    std::lock_guard guard(m_lockLists);
    auto entry = std::make_unique<CModelInfoObj>();
    entry->SetInfo(model, oemCode, variant, extra);
    m_arrDevices.push_back(std::move(entry));
    return m_arrDevices.back().get();
}

void CDeviceLists::ClearDeviceEntries() {
    std::lock_guard guard(m_lockLists);
    m_arrDevices.clear();
}

CModelInfoObj* CDeviceLists::FindDeviceEntry(const CModelInfoObj* entry) const {
    std::lock_guard guard(m_lockLists);
    const auto found =
        std::ranges::find(m_arrDevices, entry, [](const auto& owned) { return owned.get(); });
    return found != m_arrDevices.end() ? found->get() : nullptr;
}

void CDeviceLists::SelectDeviceEntry(CModelInfoObj* entry) {
    if (entry == nullptr)
        return;
    std::lock_guard guard(m_lockLists);
    for (const auto& owned : m_arrDevices)
        owned->m_bSelected = owned.get() == entry ? 1 : 0;
}

CModelInfoObj* CDeviceLists::GetSelectedEntry() const {
    std::lock_guard guard(m_lockLists);
    const auto found = std::ranges::find_if(
        m_arrDevices, [](const auto& owned) { return owned->m_bSelected != 0; });
    return found != m_arrDevices.end() ? found->get() : nullptr;
}

uint8_t CDeviceLists::GetSelectedModel() const {
    std::lock_guard guard(m_lockLists);
    const CModelInfoObj* entry = GetSelectedEntry();
    return entry != nullptr ? entry->m_byModel : 0;
}

size_t CDeviceLists::DeviceCount() const {
    std::lock_guard guard(m_lockLists);
    return m_arrDevices.size();
}
