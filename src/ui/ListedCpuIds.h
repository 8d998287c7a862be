#pragma once
// The CPU IDs of the listed rows, each with its row: one look-up per search
// reply, a plant's second and third answers included. The IDs lie one after
// the other in one buffer and the table holds their hashes, so that a look-up
// touches two places in memory and emptying it frees nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CListedCpuIds {
public:
    // The row listed with these bytes, or none.
    std::optional<size_t> Find(std::string_view cpuId) const;
    // Notes the bytes of a row; the first row of an ID is the one kept.
    void Add(std::string_view cpuId, size_t row);
    void Clear();
    size_t Size() const { return m_nCount; }

private:
    struct Slot {
        uint64_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t row = 0;
        bool used = false;
    };
    size_t SlotOf(std::string_view cpuId, uint64_t hash) const;
    void Grow();

    std::vector<Slot> m_slots; // a power of two, at most half used
    std::string m_bytes;       // every ID, one after the other
    size_t m_nCount = 0;
};
