// The simulator tests run inside the private test network: the program
// re-executes itself under scripts/testnet before the tests start.

#include "TestNetwork.h"

#include <gtest/gtest.h>

namespace {

// Enough device addresses for every test of this program.
constexpr int kTestNetworkDevices = 16;

} // namespace

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kTestNetworkDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
