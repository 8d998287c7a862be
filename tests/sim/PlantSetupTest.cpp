// The simulator's default controllers, without a network: a plant as it comes
// can be written as it is read, by the page's own checks, so that "change the
// IP, press Write" works on it.

#include "PlantSetup.h"
#include "Controller.h"
#include "Hex.h"
#include "config/AddressChecks.h"
#include "config/EthernetChecks.h"
#include "config/EthernetParams.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Builds default controllers through MakeControllers and checks them in the test process, without
// starting a simulator. DefaultPlant records a failure when the set-up returns non-zero, but still
// hands back what the vector holds. One test sends each MAC through its text form and back and
// looks for repeats; the other decodes each block by its family and puts it through the address
// check, and full blocks through the MAC and port checks too.
std::vector<CController> DefaultPlant(int devices, FamilyChoice family) {
    SimOptions options;
    options.devices = devices;
    options.firstAddress = "198.18.1.1";
    options.family = family;
    std::vector<CController> controllers;
    std::string error;
    EXPECT_EQ(MakeControllers(options, {}, controllers, error), 0) << error;
    return controllers;
}

} // namespace

TEST(PlantSetupTest, DefaultMacsHaveNoZeroByteAndDiffer) {
    const std::vector<CController> plant = DefaultPlant(kMaxSimDevices, FamilyChoice::Full);
    // The count is settled first, since the loop below would also pass on an empty or short plant.
    ASSERT_EQ(plant.size(), static_cast<size_t>(kMaxSimDevices));
    std::set<std::string> seen;
    for (const CController& controller : plant) {
        const std::string mac = FormatMacText(controller.m_mac);
        SCOPED_TRACE(mac);
        MacBytes parsed{};
        ASSERT_EQ(ParseMacText(mac, parsed), MacTextCheck::Ok) << "the page takes it";
        EXPECT_EQ(controller.m_mac[0], 0x02) << "locally administered, unicast";
        // The second member of insert's result is false when the text is already in the set, so
        // the test stops at the first repeated MAC.
        ASSERT_TRUE(seen.insert(mac).second) << "unique";
    }
}

TEST(PlantSetupTest, DefaultBlocksPassEveryCheckOfAWrite) {
    for (const FamilyChoice family : {FamilyChoice::Full, FamilyChoice::Compact}) {
        for (const CController& controller : DefaultPlant(4, family)) {
            SCOPED_TRACE(FormatMacText(controller.m_mac));
            if (controller.m_byFamily == kFamilyCompact) {
                const EthernetParamsCompact params = DecodeCompactBlock(controller.m_block);
                EXPECT_TRUE(FindAddressFaults(params).empty());
                // A compact block must not reach DecodeFullBlock below, and of the checks here
                // only the address check is applied to it.
                continue;
            }
            const EthernetParams params = DecodeFullBlock(controller.m_block);
            EXPECT_EQ(params.mac, controller.m_mac) << "the block carries the MAC";
            MacBytes mac{};
            EXPECT_EQ(ParseMacText(FormatMacText(params.mac), mac), MacTextCheck::Ok);
            EXPECT_EQ(CheckServerPorts(params.webPort, params.tcpPort), ServerPortCheck::Ok);
            EXPECT_NE(params.tcpPort, kPortUsedInternally);
            EXPECT_TRUE(FindAddressFaults(params).empty());
        }
    }
}
