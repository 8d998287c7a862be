#pragma once
// The simulator's command line.

#include "FaultInjector.h"
#include "protocol/OemCode.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class FamilyChoice { Full, Compact, Mixed };

struct SimOptions {
    std::optional<int> devices; // unset: the config's count, TESTNET_DEVICE_COUNT, or 16
    std::string firstAddress;   // empty: TESTNET_DEVICE_FIRST
    bool sameAddress = false;   // every controller at the first address
    std::string user = "admin";
    std::string password = "admin";
    FamilyChoice family = FamilyChoice::Full;
    uint8_t oemCode = kOemCodeDefault; // the module's code until a factory is set
    int noExtension = 0;               // the first K answer a search without the model extension
    int foreignOem = 0;                // the last K report another OEM code
    std::string configFile;
    std::string stateFile;
    std::string traceFile;
    std::optional<uint32_t> seed;
    FaultOptions faults;
    std::chrono::milliseconds rebootSilence{0};
    int readyFd = -1; // "ready\n" is written here once the socket is bound
    bool quiet = false;
    bool help = false;
};

inline constexpr int kMaxSimDevices = 65535;

// 0 when every argument (after the program name) reads; -1 and a message
// otherwise.
int ParseSimOptions(std::span<const std::string_view> args, SimOptions& options,
                    std::string& error);

const char* SimUsage();
