#include "AddressAssignment.h"

#include "config/AddressChecks.h"
#include "config/EthernetParams.h"

#include <arpa/inet.h>

#include <algorithm>
#include <unordered_map>

namespace {

Ipv4Bytes ToBytes(uint32_t address) {
    return {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

// A block holding the three values, for the rules that judge them; the
// rest of the block plays no part in these.
EthernetParams Probe(uint32_t ip, uint32_t mask, uint32_t gateway) {
    EthernetParams params;
    params.ip = ToBytes(ip);
    params.mask = ToBytes(mask);
    params.gateway = ToBytes(gateway);
    return params;
}

std::optional<AddressRule> FaultOf(const EthernetParams& params, AddressField field) {
    for (const AddressFault& fault : FindAddressFaults(params)) {
        if (fault.field == field)
            return fault.rule;
    }
    return std::nullopt;
}

} // namespace

std::string FormatHostAddress(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> ReadHostAddress(std::string_view text) {
    const std::string copy(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1)
        return std::nullopt;
    return ntohl(parsed.s_addr);
}

std::optional<AssignRange> ReadAssignRange(std::string_view range, std::string_view mask,
                                           std::string_view gateway, std::string& error) {
    const size_t dash = range.find('-');
    const auto first = ReadHostAddress(range.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? std::nullopt : ReadHostAddress(range.substr(dash + 1));
    if (!first || !last) {
        error = "'" + std::string(range) + "' is no range: give FIRST-LAST, e.g. " +
                "192.168.0.10-192.168.0.49";
        return std::nullopt;
    }
    if (*first > *last) {
        error = "the range " + std::string(range) + " ends before it starts";
        return std::nullopt;
    }
    AssignRange result{*first, *last, 0, std::nullopt};
    const auto maskValue = ReadHostAddress(mask);
    if (!maskValue) {
        error = "--mask '" + std::string(mask) + "' is no subnet mask, e.g. 255.255.255.0";
        return std::nullopt;
    }
    result.mask = *maskValue;
    if (const auto fault = FaultOf(Probe(*first, *maskValue, 0), AddressField::Mask)) {
        error = "--mask " + std::string(mask) + " " + DescribeAddressRule(*fault);
        return std::nullopt;
    }
    if ((*first & *maskValue) != (*last & *maskValue)) {
        error = "the range " + std::string(range) + " spans more than one subnet of " +
                std::string(mask) + ": give a range inside one";
        return std::nullopt;
    }
    if (!gateway.empty()) {
        const auto gatewayValue = ReadHostAddress(gateway);
        if (!gatewayValue) {
            error = "--gateway '" + std::string(gateway) + "' is no IPv4 address";
            return std::nullopt;
        }
        if (const auto fault =
                FaultOf(Probe(*first, *maskValue, *gatewayValue), AddressField::Gateway)) {
            error = "--gateway " + std::string(gateway) + " " + DescribeAddressRule(*fault);
            return std::nullopt;
        }
        result.gateway = *gatewayValue;
    }
    return result;
}

const char* DescribeAddressSkip(AddressSkip skip) {
    switch (skip) {
    case AddressSkip::Network:
        return "the subnet's network address";
    case AddressSkip::Broadcast:
        return "the subnet's broadcast address";
    case AddressSkip::Gateway:
        return "the gateway";
    case AddressSkip::HeldOutside:
        return "held by a controller that answered and is not assigned";
    case AddressSkip::Refused:
        break;
    }
    return "refused by the address rules";
}

CAddressPool::CAddressPool(const AssignRange& range, std::unordered_set<uint32_t> heldOutside)
    : m_range(range), m_heldOutside(std::move(heldOutside)) {}

std::optional<AddressSkip> CAddressPool::SkipOf(uint32_t address) const {
    const uint32_t network = m_range.first & m_range.mask;
    if (address == network)
        return AddressSkip::Network;
    if (address == (network | ~m_range.mask))
        return AddressSkip::Broadcast;
    if (m_range.gateway && address == *m_range.gateway)
        return AddressSkip::Gateway;
    if (m_heldOutside.contains(address))
        return AddressSkip::HeldOutside;
    if (FaultOf(Probe(address, m_range.mask, 0), AddressField::LocalIp))
        return AddressSkip::Refused;
    return std::nullopt;
}

uint64_t CAddressPool::CountFree(uint64_t enough) const {
    uint64_t free = 0;
    for (uint64_t address = m_range.first; address <= m_range.last && free < enough; ++address)
        free += SkipOf(static_cast<uint32_t>(address)) ? 0 : 1;
    return free;
}

std::vector<std::pair<uint32_t, AddressSkip>> CAddressPool::NamedSkips() const {
    std::vector<uint32_t> candidates(m_heldOutside.begin(), m_heldOutside.end());
    const uint32_t network = m_range.first & m_range.mask;
    candidates.push_back(network);
    candidates.push_back(network | ~m_range.mask);
    if (m_range.gateway)
        candidates.push_back(*m_range.gateway);
    std::ranges::sort(candidates);
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<std::pair<uint32_t, AddressSkip>> skips;
    for (const uint32_t address : candidates) {
        if (!m_range.Holds(address))
            continue;
        if (const auto skip = SkipOf(address))
            skips.emplace_back(address, *skip);
    }
    return skips;
}

std::vector<std::optional<uint32_t>>
AssignAddresses(const CAddressPool& pool, const std::vector<std::optional<uint32_t>>& held,
                bool renumber) {
    std::vector<std::optional<uint32_t>> given(held.size());
    std::unordered_set<uint32_t> taken;
    if (!renumber) {
        std::unordered_map<uint32_t, size_t> holders;
        for (const auto& address : held) {
            if (address)
                ++holders[*address];
        }
        for (size_t i = 0; i < held.size(); ++i) {
            if (held[i] && pool.IsFree(*held[i]) && holders[*held[i]] == 1) {
                given[i] = held[i];
                taken.insert(*held[i]);
            }
        }
    }
    uint64_t next = pool.Range().first;
    for (auto& address : given) {
        if (address)
            continue;
        while (next <= pool.Range().last && (taken.contains(static_cast<uint32_t>(next)) ||
                                             !pool.IsFree(static_cast<uint32_t>(next))))
            ++next;
        if (next > pool.Range().last)
            break;
        address = static_cast<uint32_t>(next++);
    }
    return given;
}
