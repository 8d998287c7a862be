#pragma once
// Running a test program inside the private test network. A program calls
// EnterTestNetwork first thing in main(): outside the network it runs itself
// again under scripts/testnet (and does not come back); when no network can
// be made it comes back with the reason noted, so that each test can skip,
// or fail in CI.

#include <optional>
#include <string>

// Re-executes the program under `scripts/testnet --devices devices` unless it
// already runs in a test network with that many device addresses. Listing
// the tests (--gtest_list_tests, --benchmark_list_tests) and --help need no
// network and never re-execute.
void EnterTestNetwork(int argc, char** argv, int devices);

// Why there is no test network, or nothing when the program runs in one.
std::optional<std::string> TestNetworkProblem();

// CI=true: a missing test network is a failure there, not a skip.
bool RunningInCi();

// For a GoogleTest SetUp: skips the test with the reason when there is no
// test network, or fails it in CI.
#define CORVIAN_REQUIRE_TEST_NETWORK()                                                             \
    do {                                                                                           \
        if (const auto problem = TestNetworkProblem()) {                                           \
            if (RunningInCi())                                                                     \
                FAIL() << *problem;                                                                \
            GTEST_SKIP() << *problem;                                                              \
        }                                                                                          \
    } while (false)

// The simulator program and the test network script of this build.
const char* SimProgramPath();
const char* TestNetScriptPath();
