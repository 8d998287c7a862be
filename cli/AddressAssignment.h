#pragma once
// Addresses from a range given to controllers in turn: which addresses of the
// range may be given at all, and which controller gets which. Plain logic
// over addresses in host order, so that every rule is tested without a
// network; corvian assign does the search and the reads around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct AssignRange {
    uint32_t first = 0; // host order, as every address here
    uint32_t last = 0;
    uint32_t mask = 0;
    std::optional<uint32_t> gateway;

    bool Holds(uint32_t address) const { return address >= first && address <= last; }
};

// "FIRST-LAST", the mask and the gateway ("" for none) as given: the range,
// or nothing and why not. The range lies in one subnet of the mask, and the
// mask and the gateway pass the address rules a block is written by.
std::optional<AssignRange> ReadAssignRange(std::string_view range, std::string_view mask,
                                           std::string_view gateway, std::string& error);

// Why an address of the range is not given to anyone.
enum class AddressSkip {
    Network,     // the subnet's network address
    Broadcast,   // the subnet's broadcast address
    Gateway,     // the gateway given
    HeldOutside, // held by an answering controller that is not assigned
    Refused,     // refused by the address rules
};
const char* DescribeAddressSkip(AddressSkip skip);

class CAddressPool {
public:
    CAddressPool(const AssignRange& range, std::unordered_set<uint32_t> heldOutside);

    const AssignRange& Range() const { return m_range; }
    // Why the address may not be given; nothing when it may. Addresses
    // outside the range are never given and have no reason here.
    std::optional<AddressSkip> SkipOf(uint32_t address) const;
    bool IsFree(uint32_t address) const { return m_range.Holds(address) && !SkipOf(address); }
    // The free addresses of the range, counted until there are `enough`.
    uint64_t CountFree(uint64_t enough) const;
    // The single addresses of the range skipped for a reason other than the
    // address rules, ascending: what a person is told was left out.
    std::vector<std::pair<uint32_t, AddressSkip>> NamedSkips() const;

private:
    AssignRange m_range;
    std::unordered_set<uint32_t> m_heldOutside;
};

// The address each controller is given, in their order: a controller that
// holds a free address no other of them holds keeps it (unless renumber),
// the others take the lowest free addresses left, in turn. held[i] is what
// the i-th holds, nothing when unknown. An entry is nothing when the range
// ran out (the caller counts first).
std::vector<std::optional<uint32_t>>
AssignAddresses(const CAddressPool& pool, const std::vector<std::optional<uint32_t>>& held,
                bool renumber);

std::string FormatHostAddress(uint32_t address);
std::optional<uint32_t> ReadHostAddress(std::string_view text);
