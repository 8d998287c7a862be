// Addresses given from a range, without a network: the range as given, the
// addresses no controller may be given, and who gets which.

#include "AddressAssignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint32_t A(const char* text) {
    return ReadHostAddress(text).value();
}

CAddressPool Pool(const char* range, const char* mask, const char* gateway,
                  std::unordered_set<uint32_t> outside = {}) {
    std::string error;
    const auto read = ReadAssignRange(range, mask, gateway, error);
    EXPECT_TRUE(read) << error;
    return CAddressPool(read.value_or(AssignRange{}), std::move(outside));
}

std::vector<std::string> Given(const std::vector<std::optional<uint32_t>>& given) {
    std::vector<std::string> texts;
    texts.reserve(given.size());
    for (const auto& address : given)
        texts.push_back(address ? FormatHostAddress(*address) : "-");
    return texts;
}

} // namespace

TEST(AssignRange, ReadsARangeInOneSubnetWithAMaskAndGatewayTheRulesTake) {
    struct Case {
        const char* range;
        const char* mask;
        const char* gateway;
        const char* error; // a part of the message; nullptr when it reads
    };
    const Case cases[] = {
        {"10.40.0.10-10.40.0.40", "255.255.255.0", "10.40.0.1", nullptr},
        {"10.40.0.10-10.40.0.10", "255.255.255.0", "", nullptr},
        {"10.40.0.10-10.40.1.200", "255.255.0.0", "0.0.0.0", nullptr},
        {"10.40.0.10", "255.255.255.0", "", "is no range"},
        {"10.40.0.10-", "255.255.255.0", "", "is no range"},
        {"10.40.0.10-10.40.0.300", "255.255.255.0", "", "is no range"},
        {"10.40.0.40-10.40.0.10", "255.255.255.0", "", "ends before it starts"},
        {"10.40.0.10-10.40.0.40", "255.0.255.0", "", "--mask 255.0.255.0"},
        {"10.40.0.10-10.40.0.40", "0.0.0.0", "", "--mask 0.0.0.0"},
        {"10.40.0.10-10.40.0.40", "mask", "", "is no subnet mask"},
        {"10.40.0.200-10.40.1.10", "255.255.255.0", "", "spans more than one subnet"},
        {"10.40.0.10-10.40.0.40", "255.255.255.0", "10.41.0.1", "--gateway 10.41.0.1"},
        {"10.40.0.10-10.40.0.40", "255.255.255.0", "10.40.0.255", "--gateway 10.40.0.255"},
        {"10.40.0.10-10.40.0.40", "255.255.255.0", "127.0.0.1", "--gateway 127.0.0.1"},
        {"10.40.0.10-10.40.0.40", "255.255.255.0", "gw", "is no IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + c.mask + " " + c.gateway);
        std::string error;
        const auto range = ReadAssignRange(c.range, c.mask, c.gateway, error);
        if (c.error == nullptr) {
            EXPECT_TRUE(range) << error;
            continue;
        }
        EXPECT_FALSE(range);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(AssignRange, SkipsNetworkBroadcastGatewayOutsideHoldersAndRefusedAddresses) {
    const CAddressPool pool = Pool("10.40.0.0-10.40.0.255", "255.255.255.0", "10.40.0.1",
                                   {A("10.40.0.7"), A("10.9.9.9")});
    struct Case {
        const char* address = nullptr;
        std::optional<AddressSkip> skip;
    };
    const Case cases[] = {
        {"10.40.0.0", AddressSkip::Network}, {"10.40.0.255", AddressSkip::Broadcast},
        {"10.40.0.1", AddressSkip::Gateway}, {"10.40.0.7", AddressSkip::HeldOutside},
        {"10.40.0.2", std::nullopt},         {"10.40.0.254", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(pool.SkipOf(A(c.address)), c.skip);
    }
    EXPECT_EQ(pool.CountFree(1000), 256u - 4);
    EXPECT_EQ(pool.CountFree(10), 10u) << "counts no further than it needs";
    const auto named = pool.NamedSkips();
    ASSERT_EQ(named.size(), 4u) << "the outside holder beyond the range is none of them";
    EXPECT_EQ(named[0].first, A("10.40.0.0"));
    EXPECT_EQ(named[3].first, A("10.40.0.255"));

    // Addresses the rules refuse: loopback and multicast.
    EXPECT_EQ(Pool("127.0.0.1-127.0.0.9", "255.255.255.0", "").CountFree(100), 0u);
    EXPECT_EQ(Pool("224.0.0.1-224.0.0.9", "255.255.255.0", "").SkipOf(A("224.0.0.5")),
              AddressSkip::Refused);
}

TEST(AssignRange, KeepsAnAddressOfTheRangeHeldByOneAloneAndFillsTheRestInTurn) {
    using Held = std::vector<std::optional<uint32_t>>;
    const auto at = [](const char* text) { return std::optional<uint32_t>(A(text)); };
    const CAddressPool pool =
        Pool("10.40.0.1-10.40.0.8", "255.255.255.0", "10.40.0.2", {A("10.40.0.4")});
    struct Case {
        const char* what;
        Held held;
        bool renumber;
        std::vector<std::string> given;
    };
    const Case cases[] = {
        {"fresh from the factory: all at one address",
         {at("192.168.0.201"), at("192.168.0.201"), at("192.168.0.201")},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5"}},
        {"one already holds an address of the range",
         {at("192.168.0.201"), at("10.40.0.3"), at("192.168.0.201")},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5"}},
        {"one holds the last: the others fill from the start",
         {at("192.168.0.201"), at("10.40.0.8"), at("192.168.0.201")},
         false,
         {"10.40.0.1", "10.40.0.8", "10.40.0.3"}},
        {"two hold the same address of the range: neither keeps it",
         {at("10.40.0.6"), at("10.40.0.6"), at("10.40.0.7")},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.7"}},
        {"the gateway and an outside holder's address are not kept",
         {at("10.40.0.2"), at("10.40.0.4"), std::nullopt},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5"}},
        {"--renumber: nobody keeps",
         {at("10.40.0.8"), at("10.40.0.7"), at("10.40.0.6")},
         true,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5"}},
        {"all held already: a second run changes nothing",
         {at("10.40.0.1"), at("10.40.0.3"), at("10.40.0.5")},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5"}},
        {"the range runs out",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
          std::nullopt},
         false,
         {"10.40.0.1", "10.40.0.3", "10.40.0.5", "10.40.0.6", "10.40.0.7", "10.40.0.8", "-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Given(AssignAddresses(pool, c.held, c.renumber)), c.given);
    }
}
