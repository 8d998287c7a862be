#include "ui/ListedCpuIds.h"

#include <algorithm>
#include <functional>

namespace {

constexpr size_t kFirstSlots = 1024;

uint64_t HashOf(std::string_view bytes) {
    return std::hash<std::string_view>{}(bytes);
}

} // namespace

size_t CListedCpuIds::SlotOf(std::string_view cpuId, uint64_t hash) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (!slot.used || (slot.hash == hash &&
                           std::string_view(m_bytes).substr(slot.offset, slot.length) == cpuId))
            return at;
    }
}

std::optional<size_t> CListedCpuIds::Find(std::string_view cpuId) const {
    if (m_nCount == 0)
        return std::nullopt;
    const Slot& slot = m_slots[SlotOf(cpuId, HashOf(cpuId))];
    return slot.used ? std::optional<size_t>(slot.row) : std::nullopt;
}

void CListedCpuIds::Add(std::string_view cpuId, size_t row) {
    if ((m_nCount + 1) * 2 > m_slots.size())
        Grow();
    const uint64_t hash = HashOf(cpuId);
    Slot& slot = m_slots[SlotOf(cpuId, hash)];
    if (slot.used)
        return;
    slot = {hash, static_cast<uint32_t>(m_bytes.size()), static_cast<uint32_t>(cpuId.size()),
            static_cast<uint32_t>(row), true};
    m_bytes.append(cpuId);
    ++m_nCount;
}

void CListedCpuIds::Clear() {
    std::ranges::fill(m_slots, Slot());
    m_bytes.clear();
    m_nCount = 0;
}

void CListedCpuIds::Grow() {
    std::vector<Slot> old(std::max(kFirstSlots, m_slots.size() * 2));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.used)
            continue;
        size_t at = slot.hash & mask;
        while (m_slots[at].used)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}
