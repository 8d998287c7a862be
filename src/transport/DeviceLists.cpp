#include "transport/DeviceLists.h"

#include "protocol/ScreenedReply.h"

#include "transport/Log.h"
#include "transport/PackedDatagram.h"

#include <algorithm>
#include <array>
#include <cstring>

bool CDeviceLists::Append(const ReceivedDatagram& datagram, const ScreenedReply* screened) {
    const size_t size = PackedSize(datagram, screened);
    const size_t queuedBytes = m_arrReceived.size() - m_nReceivedHead;
    if (m_nReceivedCount >= kReceivedCapacity || queuedBytes + size > kReceivedByteCapacity)
        return false;
    if (m_arrReceived.size() + size > 2 * kReceivedByteCapacity) {
        // What lies before the head is at least the byte bound, so the move
        // costs no more than the records taken since.
        m_arrReceived.erase(m_arrReceived.begin(),
                            m_arrReceived.begin() + static_cast<ptrdiff_t>(m_nReceivedHead));
        m_nReceivedHead = 0;
    }
    AppendPacked(m_arrReceived, datagram, screened);
    ++m_nReceivedCount;
    return true;
}

void CDeviceLists::LogFull(size_t dropped) const {
    // Logged once the lock is released: the file write need not hold up the
    // window's list operations.
    for (size_t i = 0; i < dropped; ++i)
        LogMessage("QueueDatagram: received queue full (%d), datagram dropped\n",
                   static_cast<int>(kReceivedCapacity));
}

int CDeviceLists::QueueDatagram(const ReceivedDatagram* datagram, const ScreenedReply* screened) {
    if (datagram == nullptr)
        return 0;
    return QueueDatagrams(std::span(datagram, 1), screened) == 1 ? 1 : 0;
}

size_t CDeviceLists::QueueDatagrams(std::span<const ReceivedDatagram> datagrams,
                                    const ScreenedReply* screened) {
    size_t queued = 0;
    {
        std::lock_guard guard(m_lockLists);
        for (size_t i = 0; i < datagrams.size(); ++i)
            queued += Append(datagrams[i], screened != nullptr ? &screened[i] : nullptr) ? 1 : 0;
    }
    LogFull(datagrams.size() - queued);
    return queued;
}

bool CDeviceLists::TakeNextDatagram(ReceivedDatagram& into) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only its frame's bytes are read
    ScreenedReply found;
    bool screened = false;
    return TakeNextDatagram(into, found, screened);
}

bool CDeviceLists::TakeNextDatagram(ReceivedDatagram& into, ScreenedReply& found, bool& screened) {
    std::lock_guard guard(m_lockLists);
    if (m_nReceivedCount == 0)
        return false;
    const size_t taken =
        UnpackDatagram(std::span(m_arrReceived).subspan(m_nReceivedHead), into, found, screened);
    if (taken == 0) {
        // Cannot happen for what QueueDatagram packed; the rest would not read.
        m_arrReceived.clear();
        m_nReceivedHead = 0;
        m_nReceivedCount = 0;
        return false;
    }
    m_nReceivedHead += taken;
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

// The returned pointer survives later additions: when the vector grows it moves the owning
// pointers, not the entries.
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

// Compares addresses and never reads through the argument, so a pointer kept from before
// ClearDeviceEntries can be passed in.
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
    // Visits every entry rather than stopping at the match, because the earlier mark has to be
    // cleared as well.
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
    // Takes the lock a second time, which the recursive mutex allows; the outer hold keeps the
    // entry alive until its model byte is read.
    const CModelInfoObj* entry = GetSelectedEntry();
    return entry != nullptr ? entry->m_byModel : 0;
}

size_t CDeviceLists::DeviceCount() const {
    std::lock_guard guard(m_lockLists);
    return m_arrDevices.size();
}
