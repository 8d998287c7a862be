#include "config/AddressChecks.h"

#include <cstdint>
#include <optional>

namespace {

uint32_t ToHostOrder(const Ipv4Bytes& ip) {
    return static_cast<uint32_t>(ip[0]) << 24 | static_cast<uint32_t>(ip[1]) << 16 |
           static_cast<uint32_t>(ip[2]) << 8 | static_cast<uint32_t>(ip[3]);
}

bool IsZero(const Ipv4Bytes& ip) {
    return ToHostOrder(ip) == 0;
}

// A /31 or /32 has no network or broadcast address to avoid: every address
// of it is a host.
bool HasNetworkAndBroadcast(uint32_t mask) {
    // Ignoring the lowest bit makes /31 (inverted mask 1) and /32 (inverted mask 0) both give 0,
    // while /30 (inverted mask 3) leaves 2.
    return (~mask & 0xFFFFFFFEU) != 0;
}

bool IsNetworkOrBroadcast(uint32_t address, uint32_t mask) {
    if (!HasNetworkAndBroadcast(mask))
        return false;
    const uint32_t hostPart = address & ~mask;
    return hostPart == 0 || hostPart == ~mask;
}

std::optional<AddressRule> MaskFault(const Ipv4Bytes& mask) {
    if (IsZero(mask))
        return AddressRule::MaskZero;
    if (!IsContiguousMask(mask))
        return AddressRule::MaskNotContiguous;
    return std::nullopt;
}

std::optional<AddressRule> LocalIpFault(const Ipv4Bytes& ip, const Ipv4Bytes& mask,
                                        bool maskUsable) {
    if (!IsUnicastHostAddress(ip))
        return AddressRule::Reserved;
    if (maskUsable && IsNetworkOrBroadcast(ToHostOrder(ip), ToHostOrder(mask)))
        return AddressRule::NetworkOrBroadcast;
    return std::nullopt;
}

// 0.0.0.0 means "no gateway" and is always accepted.
std::optional<AddressRule> GatewayFault(const Ipv4Bytes& gateway, const Ipv4Bytes& ip,
                                        const Ipv4Bytes& mask, bool maskUsable) {
    if (IsZero(gateway))
        return std::nullopt;
    if (!IsUnicastHostAddress(gateway))
        return AddressRule::GatewayNotHost;
    if (!maskUsable)
        return std::nullopt;
    if (gateway == ip)
        return AddressRule::GatewayIsOwnAddress;
    const uint32_t m = ToHostOrder(mask);
    if ((ToHostOrder(gateway) & m) != (ToHostOrder(ip) & m))
        return AddressRule::GatewayOutsideSubnet;
    if (IsNetworkOrBroadcast(ToHostOrder(gateway), m))
        return AddressRule::GatewayNotHost;
    return std::nullopt;
}

void AddLocalFaults(const Ipv4Bytes& ip, const Ipv4Bytes& mask, const Ipv4Bytes& gateway,
                    std::vector<AddressFault>& faults) {
    const std::optional<AddressRule> maskFault = MaskFault(mask);
    const bool maskUsable = !maskFault.has_value();
    if (const auto rule = LocalIpFault(ip, mask, maskUsable))
        faults.push_back({AddressField::LocalIp, *rule});
    if (maskFault)
        faults.push_back({AddressField::Mask, *maskFault});
    else if (ToHostOrder(mask) == 0xFFFFFFFFU && IsZero(gateway))
        faults.push_back({AddressField::Mask, AddressRule::MaskCutsOff});
    if (const auto rule = GatewayFault(gateway, ip, mask, maskUsable))
        faults.push_back({AddressField::Gateway, *rule});
}

// The local settings a target is compared with; none while DHCP is on.
struct LocalSubnet {
    Ipv4Bytes ip;
    Ipv4Bytes mask;
};

std::optional<LocalSubnet> StaticSubnet(bool dhcp, const Ipv4Bytes& ip, const Ipv4Bytes& mask) {
    if (dhcp)
        return std::nullopt;
    return LocalSubnet{ip, mask};
}

void AddTargetFault(const Ipv4Bytes& ip, int target, const std::optional<LocalSubnet>& local,
                    std::vector<AddressFault>& faults) {
    auto add = [&](AddressRule rule) { faults.push_back({AddressField::TargetIp, rule, target}); };
    if (!IsUnicastHostAddress(ip)) {
        add(AddressRule::TargetNotUnicast);
        return;
    }
    if (!local)
        return;
    if (ip == local->ip) {
        add(AddressRule::TargetIsOwnAddress);
        return;
    }
    const uint32_t m = ToHostOrder(local->mask);
    const bool sameSubnet = (ToHostOrder(ip) & m) == (ToHostOrder(local->ip) & m);
    if (!MaskFault(local->mask) && sameSubnet && IsNetworkOrBroadcast(ToHostOrder(ip), m))
        add(AddressRule::TargetNetworkOrBroadcast);
}

} // namespace

bool IsContiguousMask(const Ipv4Bytes& mask) {
    const uint32_t m = ToHostOrder(mask);
    // The ones of a contiguous mask, inverted, are a run of low ones: adding
    // one to it carries through them all.
    const uint32_t inverted = ~m;
    return (inverted & (inverted + 1)) == 0;
}

bool IsUnicastHostAddress(const Ipv4Bytes& ip) {
    const uint8_t first = ip[0];
    return first != 0 && first != 127 && first < 224;
}

std::vector<AddressFault> FindAddressFaults(const EthernetParams& params) {
    std::vector<AddressFault> faults;
    if (!params.dhcp)
        AddLocalFaults(params.ip, params.mask, params.gateway, faults);
    const auto local = StaticSubnet(params.dhcp, params.ip, params.mask);
    const int usable = UsableTargetCount(params);
    for (int i = 0; i < usable; ++i) {
        const EthernetTarget& target = params.targets[static_cast<size_t>(i)];
        if (target.enabled)
            AddTargetFault(target.ip, i, local, faults);
    }
    return faults;
}

std::vector<AddressFault> FindAddressFaults(const EthernetParamsCompact& params) {
    std::vector<AddressFault> faults;
    if (!params.dhcp)
        AddLocalFaults(params.ip, params.mask, params.gateway, faults);
    if (params.socket2Enabled)
        AddTargetFault(params.socket2DestIp, 0, StaticSubnet(params.dhcp, params.ip, params.mask),
                       faults);
    return faults;
}

const char* DescribeAddressRule(AddressRule rule) {
    switch (rule) {
    case AddressRule::Reserved:
        return "lies in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4, which no controller "
               "can be reached at";
    case AddressRule::NetworkOrBroadcast:
        return "is the network or broadcast address of its subnet mask";
    case AddressRule::MaskNotContiguous:
        return "is not a contiguous subnet mask (its ones must come first, as 255.255.255.0)";
    case AddressRule::MaskZero:
        return "is 0.0.0.0, which is no subnet mask";
    case AddressRule::GatewayNotHost:
        return "is not a host address (0.0.0.0 means no gateway)";
    case AddressRule::GatewayOutsideSubnet:
        return "lies outside the local subnet (0.0.0.0 means no gateway)";
    case AddressRule::TargetNotUnicast:
        return "is not the address of a single host, and the target is enabled";
    case AddressRule::MaskCutsOff:
        return "is 255.255.255.255 with no gateway (0.0.0.0): the controller could reach no "
               "other host";
    case AddressRule::GatewayIsOwnAddress:
        return "is the controller's own address (0.0.0.0 means no gateway)";
    case AddressRule::TargetNetworkOrBroadcast:
        return "is the network or broadcast address of the local subnet, and the target is "
               "enabled";
    case AddressRule::TargetIsOwnAddress:
        return "is the controller's own address, and the target is enabled";
    }
    return "is not a usable address";
}
