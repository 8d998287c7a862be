#include "BlockRules.h"

#include "config/AddressChecks.h"

#include <algorithm>

namespace {

// Targets count from 0 in the fault and from 1 in the name, so target 0 of the Full family is
// "target1.ip". The other family has a single name, whatever the index.
std::string TargetIpName(Family family, int target) {
    return family == Family::Full ? "target" + std::to_string(target + 1) + ".ip"
                                  : std::string("socket2.destip");
}

std::string TargetEnabledName(Family family, int target) {
    return family == Family::Full ? "target" + std::to_string(target + 1) + ".enabled"
                                  : std::string("socket2.enabled");
}

std::string FieldNameOf(Family family, const AddressFault& fault) {
    switch (fault.field) {
    case AddressField::LocalIp:
        return "ip";
    case AddressField::Mask:
        return "mask";
    case AddressField::Gateway:
        return "gateway";
    case AddressField::TargetIp:
        // Leaves the switch for the return below, the only case that needs the target index.
        break;
    }
    return TargetIpName(family, fault.target);
}

// The fields whose values decide a fault of the shared check.
std::vector<std::string> InvolvedIn(Family family, const AddressFault& fault,
                                    const CBlockValues& block) {
    switch (fault.rule) {
    case AddressRule::Reserved:
    case AddressRule::MaskZero:
    case AddressRule::MaskNotContiguous:
        return {FieldNameOf(family, fault)};
    case AddressRule::NetworkOrBroadcast:
        return {"ip", "mask"};
    case AddressRule::GatewayNotHost: {
        // Out of the unicast ranges whatever the subnet; else its own subnet's edge.
        const Ipv4Bytes gateway =
            std::visit([](const auto& params) { return params.gateway; }, block.Params());
        if (!IsUnicastHostAddress(gateway))
            return {"gateway"};
        return {"ip", "mask", "gateway"};
    }
    case AddressRule::GatewayOutsideSubnet:
        return {"ip", "mask", "gateway"};
    case AddressRule::TargetNotUnicast:
        return {TargetIpName(family, fault.target), TargetEnabledName(family, fault.target)};
    case AddressRule::MaskCutsOff:
        return {"mask", "gateway"};
    case AddressRule::GatewayIsOwnAddress:
        return {"ip", "gateway"};
    case AddressRule::TargetNetworkOrBroadcast:
    case AddressRule::TargetIsOwnAddress:
        return {"ip", "mask", TargetIpName(family, fault.target),
                TargetEnabledName(family, fault.target)};
    }
    return {FieldNameOf(family, fault)};
}

// The field whose value decides whether another one is held as given.
std::string HeldOnlyWith(const std::string& name) {
    if (name == "tcp.keepalive" || name == "tcp.timeout")
        return "tcp.enabled";
    if (name == "udp.timeout")
        return "udp.enabled";
    if (name.starts_with("target") && name.ends_with(".enabled"))
        return "tcp.maxclients";
    return {};
}

} // namespace

std::vector<BlockFault> AddressFaultsOf(const CBlockValues& block) {
    const Family family = block.GetFamily();
    // The visit hands FindAddressFaults the parameter type of the block's own family; the order of
    // its faults is kept.
    const std::vector<AddressFault> faults =
        std::visit([](const auto& params) { return FindAddressFaults(params); }, block.Params());
    std::vector<BlockFault> named;
    named.reserve(faults.size());
    for (const AddressFault& fault : faults) {
        const std::string field = FieldNameOf(family, fault);
        const std::string value = block.Get(field).value_or("");
        std::string message = field;
        message += " ";
        message += value;
        message += " ";
        message += DescribeAddressRule(fault.rule);
        named.push_back({field, std::move(message), InvolvedIn(family, fault, block)});
    }
    return named;
}

std::vector<BlockFault> UnheldValues(const CBlockValues& desired,
                                     const std::vector<FieldValue>& fields) {
    // The block as its encoding would leave it. Both sides below are read with Get, so the
    // comparison is between values in the same form and not with the user's spelling.
    const CBlockValues written = desired.AsWritten();
    std::vector<BlockFault> faults;
    for (const FieldValue& field : fields) {
        const auto asked = desired.Get(field.name);
        const auto held = written.Get(field.name);
        // A field that either block cannot give is passed over, as is one that survives the
        // encoding.
        if (!asked || !held || *asked == *held)
            continue;
        const FieldInfo* info = FindField(desired.GetFamily(), field.name);
        const std::string why = info != nullptr && !info->encodingNote.empty()
                                    ? info->encodingNote
                                    : "the block's encoding changes it";
        BlockFault fault{field.name,
                         field.name + "=" + *asked + " cannot be held: " + why +
                             "; the controller would hold " + *held,
                         {field.name}};
        // Names the deciding field with its present value. With tcp.maxclients at 6 only 8 - 6 = 2
        // targets remain, so enabling target3 is reported together with tcp.maxclients.
        if (const std::string other = HeldOnlyWith(field.name); !other.empty()) {
            fault.message += " (" + other + " is " + desired.Get(other).value_or("?") + ")";
            fault.involved.push_back(other);
        }
        faults.push_back(std::move(fault));
    }
    return faults;
}

bool IsDecidedBy(const BlockFault& fault, const std::vector<FieldValue>& fields) {
    // All the involved fields must be given: a fault on ip and mask is not decided by ip alone. A
    // fault with an empty list counts as decided.
    return std::ranges::all_of(fault.involved, [&](const std::string& name) {
        return std::ranges::any_of(fields,
                                   [&](const FieldValue& field) { return field.name == name; });
    });
}
