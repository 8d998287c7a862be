#pragma once
// The controllers of one run, from the command line, the environment that
// scripts/testnet sets, and the config file.

#include "Controller.h"
#include "SimOptions.h"

#include <string>
#include <string_view>
#include <vector>

// Where scripts/testnet put the device addresses; empty when unset.
struct TestNetworkEnvironment {
    std::string_view deviceFirst; // TESTNET_DEVICE_FIRST
    std::string_view deviceCount; // TESTNET_DEVICE_COUNT
};

// 0 and the controllers, or -1 and why not.
int MakeControllers(const SimOptions& options, const TestNetworkEnvironment& environment,
                    std::vector<CController>& controllers, std::string& error);

// The OEM code that --foreign-oem controllers report instead of `own`: one
// of the other makers' codes.
uint8_t ForeignOemCode(uint8_t own);
