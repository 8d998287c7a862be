#pragma once
// The address rules a parameter block must pass before it is written: an
// address that cuts the controller off the network (0.x, loopback,
// multicast, a broken mask, a gateway it cannot reach) leaves it unreachable
// until somebody resets it on site. Shared by the Ethernet pages and the
// command line, so that both refuse exactly the same blocks.

#include "config/EthernetParams.h"

#include <vector>

enum class AddressField { LocalIp, Mask, Gateway, TargetIp };

enum class AddressRule {
    Reserved,                 // in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4
    NetworkOrBroadcast,       // the network or broadcast address of its own mask
    MaskNotContiguous,        // ones after a zero, as 255.0.255.0
    MaskZero,                 // 0.0.0.0
    GatewayNotHost,           // a reserved address, or the subnet's network or broadcast address
    GatewayOutsideSubnet,     // neither 0.0.0.0 nor inside the local subnet
    TargetNotUnicast,         // an enabled target aimed at no single host
    MaskCutsOff,              // 255.255.255.255 with no gateway: no other host is reachable
    GatewayIsOwnAddress,      // the gateway is the controller itself
    TargetNetworkOrBroadcast, // an enabled target at the local subnet's network or broadcast
    TargetIsOwnAddress,       // an enabled target aimed at the controller itself
};

struct AddressFault {
    AddressField field = AddressField::LocalIp;
    AddressRule rule = AddressRule::Reserved;
    int target = -1; // 0-based, for AddressField::TargetIp only

    bool operator==(const AddressFault&) const = default;
};

// Every fault, in the order the checks run: local IP, mask, gateway, then
// the enabled targets in their order. A target counts as enabled only when
// it is written enabled (the first 8 - max clients). With DHCP on, the
// static address, mask and gateway are not what the controller uses: no
// rule looks at them, nor compares a target with them.
std::vector<AddressFault> FindAddressFaults(const EthernetParams& params);
// Socket 2's destination is target 0, checked when socket 2 is enabled.
std::vector<AddressFault> FindAddressFaults(const EthernetParamsCompact& params);

// The rule in English, for the command line: "lies in 127.0.0.0/8 ...".
const char* DescribeAddressRule(AddressRule rule);

// Building blocks, for checks across controllers.
bool IsContiguousMask(const Ipv4Bytes& mask);
// Not in 0.0.0.0/8, 127.0.0.0/8 or 224.0.0.0/3 and up.
bool IsUnicastHostAddress(const Ipv4Bytes& ip);
