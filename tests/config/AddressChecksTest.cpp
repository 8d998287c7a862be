#include "config/AddressChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns a fault list into text for failure messages. Field and rule appear as the numbers of their
// enumerators, and an empty list as "none".
std::string Describe(const std::vector<AddressFault>& faults) {
    std::string text;
    for (const AddressFault& f : faults)
        text += "{field " + std::to_string(static_cast<int>(f.field)) + ", rule " +
                std::to_string(static_cast<int>(f.rule)) + ", target " + std::to_string(f.target) +
                "} ";
    return text.empty() ? "none" : text;
}

struct LocalCase {
    const char* what;
    Ipv4Bytes ip, mask, gateway;
    // Empty when the addresses must pass. Entries that leave out the target number compare with
    // its default.
    std::vector<AddressFault> expected;
};

using F = AddressField;
using R = AddressRule;

TEST(AddressChecks, LocalAddressesOfBothLayouts) {
    const Ipv4Bytes mask24{255, 255, 255, 0};
    const LocalCase cases[] = {
        {"a plain host with its gateway", {10, 3, 0, 11}, mask24, {10, 3, 0, 1}, {}},
        {"no gateway", {10, 3, 0, 11}, mask24, {0, 0, 0, 0}, {}},
        {"an empty first part", {0, 168, 0, 10}, mask24, {0, 0, 0, 0}, {{F::LocalIp, R::Reserved}}},
        {"loopback", {127, 0, 0, 1}, mask24, {0, 0, 0, 0}, {{F::LocalIp, R::Reserved}}},
        {"multicast", {224, 0, 0, 1}, mask24, {0, 0, 0, 0}, {{F::LocalIp, R::Reserved}}},
        {"the highest multicast",
         {239, 255, 255, 255},
         mask24,
         {0, 0, 0, 0},
         {{F::LocalIp, R::Reserved}}},
        {"class E", {240, 1, 2, 3}, mask24, {0, 0, 0, 0}, {{F::LocalIp, R::Reserved}}},
        {"limited broadcast",
         {255, 255, 255, 255},
         mask24,
         {0, 0, 0, 0},
         {{F::LocalIp, R::Reserved}}},
        {"the highest unicast", {223, 255, 255, 1}, mask24, {0, 0, 0, 0}, {}},
        {"the subnet's network address",
         {192, 168, 0, 0},
         mask24,
         {0, 0, 0, 0},
         {{F::LocalIp, R::NetworkOrBroadcast}}},
        {"the subnet's broadcast address",
         {192, 168, 0, 255},
         mask24,
         {0, 0, 0, 0},
         {{F::LocalIp, R::NetworkOrBroadcast}}},
        {".0 is a host in a /16", {172, 16, 1, 0}, {255, 255, 0, 0}, {172, 16, 0, 1}, {}},
        {"a /31 has only hosts", {10, 0, 0, 0}, {255, 255, 255, 254}, {10, 0, 0, 1}, {}},
        // A /32 reaches nobody without a gateway, and no gateway lies inside it.
        {"a /32 with no gateway",
         {10, 0, 0, 5},
         {255, 255, 255, 255},
         {0, 0, 0, 0},
         {{F::Mask, R::MaskCutsOff}}},
        {"a /32 with its own address as gateway",
         {10, 0, 0, 5},
         {255, 255, 255, 255},
         {10, 0, 0, 5},
         {{F::Gateway, R::GatewayIsOwnAddress}}},
        {"the gateway is the controller itself",
         {10, 3, 0, 11},
         mask24,
         {10, 3, 0, 11},
         {{F::Gateway, R::GatewayIsOwnAddress}}},
        {"mask with a hole",
         {10, 3, 0, 11},
         {255, 0, 255, 0},
         {10, 3, 0, 1},
         {{F::Mask, R::MaskNotContiguous}}},
        {"mask 0.0.0.0", {10, 3, 0, 11}, {0, 0, 0, 0}, {10, 3, 0, 1}, {{F::Mask, R::MaskZero}}},
        {"gateway in another subnet",
         {10, 3, 0, 11},
         mask24,
         {10, 3, 1, 1},
         {{F::Gateway, R::GatewayOutsideSubnet}}},
        {"gateway on the subnet's broadcast",
         {10, 3, 0, 11},
         mask24,
         {10, 3, 0, 255},
         {{F::Gateway, R::GatewayNotHost}}},
        {"gateway on loopback",
         {10, 3, 0, 11},
         mask24,
         {127, 0, 0, 1},
         {{F::Gateway, R::GatewayNotHost}}},
        // Every field is named, in the order the checks run.
        {"all three wrong",
         {127, 0, 0, 1},
         {255, 0, 255, 0},
         {224, 0, 0, 1},
         {{F::LocalIp, R::Reserved},
          {F::Mask, R::MaskNotContiguous},
          {F::Gateway, R::GatewayNotHost}}},
    };
    for (const LocalCase& c : cases) {
        EthernetParams full;
        full.ip = c.ip;
        full.mask = c.mask;
        full.gateway = c.gateway;
        EXPECT_EQ(FindAddressFaults(full), c.expected)
            << c.what << ": " << Describe(FindAddressFaults(full));
        EthernetParamsCompact compact;
        compact.ip = c.ip;
        compact.mask = c.mask;
        compact.gateway = c.gateway;
        EXPECT_EQ(FindAddressFaults(compact), c.expected)
            << c.what << " (compact): " << Describe(FindAddressFaults(compact));
    }
}

TEST(AddressChecks, TheDefaultsPass) {
    EXPECT_TRUE(FindAddressFaults(EthernetParams{}).empty());
    EXPECT_TRUE(FindAddressFaults(EthernetParamsCompact{}).empty());
}

TEST(AddressChecks, OnlyTargetsWrittenEnabledAreChecked) {
    // Max clients stays at its default of 0 here, so all eight targets are usable and the last two
    // are checked as well.
    EthernetParams params;
    params.targets[0].enabled = true;
    params.targets[0].ip = {10, 0, 0, 7};
    params.targets[1].enabled = false; // disabled: its address is data only
    params.targets[1].ip = {0, 0, 0, 0};
    params.targets[2].enabled = true;
    params.targets[2].ip = {255, 255, 255, 255};
    params.targets[6].enabled = true;
    params.targets[6].ip = {224, 0, 0, 9};
    params.targets[7].enabled = true;
    params.targets[7].ip = {0, 0, 0, 0};
    EXPECT_EQ(FindAddressFaults(params),
              (std::vector<AddressFault>{{F::TargetIp, R::TargetNotUnicast, 2},
                                         {F::TargetIp, R::TargetNotUnicast, 6},
                                         {F::TargetIp, R::TargetNotUnicast, 7}}));

    // Max clients 2 leaves six targets usable: 7 and 8 go out disabled.
    params.maxClients = 2;
    // Usable indices are now 0 to 5, since 8 - 2 = 6. Indices 6 and 7 still have their enabled
    // flags set, yet their addresses no longer count.
    EXPECT_EQ(FindAddressFaults(params),
              (std::vector<AddressFault>{{F::TargetIp, R::TargetNotUnicast, 2}}));
}

// The same loopback address passes while the socket is off and fails once it is on. The compact
// layout has a single destination, reported as target 0.
TEST(AddressChecks, SocketTwoDestinationWhenEnabled) {
    EthernetParamsCompact params;
    params.socket2DestIp = {127, 0, 0, 1};
    EXPECT_TRUE(FindAddressFaults(params).empty());
    params.socket2Enabled = true;
    EXPECT_EQ(FindAddressFaults(params),
              (std::vector<AddressFault>{{F::TargetIp, R::TargetNotUnicast, 0}}));
}

TEST(AddressChecks, MaskShapes) {
    struct MaskCase {
        Ipv4Bytes mask;
        bool contiguous;
    };
    const MaskCase cases[] = {
        {{255, 255, 255, 255}, true}, {{255, 255, 255, 0}, true},  {{255, 255, 254, 0}, true},
        {{128, 0, 0, 0}, true},       {{0, 0, 0, 0}, true},        {{255, 0, 255, 0}, false},
        {{255, 255, 255, 1}, false},  {{0, 255, 255, 255}, false}, {{254, 255, 255, 0}, false},
    };
    // The bytes go through int because a uint8_t would be printed as a character.
    for (const MaskCase& c : cases)
        EXPECT_EQ(IsContiguousMask(c.mask), c.contiguous)
            << int(c.mask[0]) << "." << int(c.mask[1]) << "." << int(c.mask[2]) << "."
            << int(c.mask[3]);
}

} // namespace

// Targets are compared with the local subnet: its network and broadcast
// addresses and the controller itself reach no peer.
TEST(AddressChecks, EnabledTargetsAgainstTheLocalSubnet) {
    struct Case {
        const char* what;
        Ipv4Bytes mask;
        Ipv4Bytes target;
        std::vector<AddressFault> expected;
        bool dhcp = false;
    };
    const Ipv4Bytes mask24{255, 255, 255, 0};
    const Case cases[] = {
        {"a host of the subnet", mask24, {10, 3, 0, 20}, {}},
        {"a host elsewhere", mask24, {172, 16, 0, 0}, {}},
        {"the subnet's network address",
         mask24,
         {10, 3, 0, 0},
         {{F::TargetIp, R::TargetNetworkOrBroadcast, 0}}},
        {"the subnet's broadcast address",
         mask24,
         {10, 3, 0, 255},
         {{F::TargetIp, R::TargetNetworkOrBroadcast, 0}}},
        {"a /16's broadcast",
         {255, 255, 0, 0},
         {10, 3, 255, 255},
         {{F::TargetIp, R::TargetNetworkOrBroadcast, 0}}},
        {".255 inside a /16 is a host", {255, 255, 0, 0}, {10, 3, 0, 255}, {}},
        {"the controller itself",
         mask24,
         {10, 3, 0, 11},
         {{F::TargetIp, R::TargetIsOwnAddress, 0}}},
        // With DHCP on the static subnet is not the controller's.
        {"DHCP: the static subnet's broadcast", mask24, {10, 3, 0, 255}, {}, true},
        {"DHCP: the static address", mask24, {10, 3, 0, 11}, {}, true},
        {"DHCP: still no multicast",
         mask24,
         {224, 0, 0, 9},
         {{F::TargetIp, R::TargetNotUnicast, 0}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EthernetParams full;
        full.dhcp = c.dhcp;
        full.ip = {10, 3, 0, 11};
        full.mask = c.mask;
        full.gateway = {10, 3, 0, 1};
        full.targets[0].enabled = true;
        full.targets[0].ip = c.target;
        EXPECT_EQ(FindAddressFaults(full), c.expected) << Describe(FindAddressFaults(full));
        full.targets[0].enabled = false;
        EXPECT_TRUE(FindAddressFaults(full).empty()) << "disabled: data only";

        EthernetParamsCompact compact;
        compact.dhcp = c.dhcp;
        compact.ip = full.ip;
        compact.mask = c.mask;
        compact.gateway = full.gateway;
        compact.socket2Enabled = true;
        compact.socket2DestIp = c.target;
        EXPECT_EQ(FindAddressFaults(compact), c.expected) << Describe(FindAddressFaults(compact));
    }
}

// With DHCP on, a stored static address of 0.0.0.0 (as a controller that
// never had one holds) must not refuse every write.
TEST(AddressChecks, WithDhcpOnTheStaticAddressIsNotChecked) {
    EthernetParams full;
    full.dhcp = true;
    full.ip = {0, 0, 0, 0};
    full.mask = {0, 0, 0, 0};
    full.gateway = {0, 0, 0, 0};
    EXPECT_TRUE(FindAddressFaults(full).empty()) << Describe(FindAddressFaults(full));
    full.dhcp = false;
    EXPECT_EQ(FindAddressFaults(full),
              (std::vector<AddressFault>{{F::LocalIp, R::Reserved}, {F::Mask, R::MaskZero}}));

    EthernetParamsCompact compact;
    compact.dhcp = true;
    compact.ip = {127, 0, 0, 1};
    compact.mask = {255, 0, 255, 0};
    compact.gateway = {224, 0, 0, 1};
    EXPECT_TRUE(FindAddressFaults(compact).empty()) << Describe(FindAddressFaults(compact));
}
