#include "transport/DeviceLists.h"

#include "transport/Log.h"

#include <algorithm>

int CDeviceLists::QueueDatagram(const ReceivedDatagram* datagram) {
    if (datagram == nullptr)
        return 0;
    {
        std::lock_guard guard(m_lockLists);
        if (m_arrReceived.size() < kReceivedCapacity) {
            auto copy = std::make_unique<CReadDataObj>();
            copy->Fill(*datagram);
            m_arrReceived.push_back(std::move(copy));
            return 1;
        }
    }
    // Logged once the lock is released: the file write need not hold up the
    // window's list operations.
    LogMessage("QueueDatagram: received queue full (%d), datagram dropped\n",
               static_cast<int>(kReceivedCapacity));
    return 0;
}

std::optional<ReceivedDatagram> CDeviceLists::TakeNextDatagram() {
    std::lock_guard guard(m_lockLists);
    if (m_arrReceived.empty())
        return std::nullopt;
    ReceivedDatagram datagram = m_arrReceived.front()->CopyOut();
    m_arrReceived.pop_front();
    return datagram;
}

void CDeviceLists::ClearReceivedQueue() {
    std::lock_guard guard(m_lockLists);
    m_arrReceived.clear();
}

size_t CDeviceLists::ReceivedCount() const {
    std::lock_guard guard(m_lockLists);
    return m_arrReceived.size();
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
