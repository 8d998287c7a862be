#include "PlantSetup.h"

#include "ControllerConfig.h"
#include "Ipv4.h"
#include "protocol/OemCode.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>

namespace {

constexpr int kDefaultDevices = 16;

int DeviceCount(const SimOptions& options, const TestNetworkEnvironment& environment,
                size_t configured) {
    // The option wins over the config file, the file over the environment, and the environment
    // over the default.
    if (options.devices)
        return *options.devices;
    if (!options.configFile.empty())
        return static_cast<int>(configured);
    int count = 0;
    const auto text = environment.deviceCount;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars stops at the first odd character and still reports success, so "12x" is refused
    // only by the test on end. Unusable text leads to the default without an error, while 0 is a
    // valid count.
    if (!text.empty() && failure == std::errc{} && end == text.data() + text.size() && count >= 0 &&
        count <= kMaxSimDevices)
        return count;
    return kDefaultDevices;
}

uint8_t FamilyAt(FamilyChoice choice, int index) {
    switch (choice) {
    case FamilyChoice::Compact:
        return kFamilyCompact;
    case FamilyChoice::Mixed:
        return index % 2 == 0 ? kFamilyFull : kFamilyCompact;
    case FamilyChoice::Full:
        // Shares the return below, which also serves a value outside the enumeration.
        break;
    }
    return kFamilyFull;
}

// 24 hexadecimal digits, like the 96-bit unique ID of a controller's CPU.
std::string CpuIdAt(int index) {
    char text[32];
    // 16 fixed digits and 8 from the position make the 24; index 0 ends in 00000001.
    std::snprintf(text, sizeof text, "0032FFD84D4E5350%08X", static_cast<unsigned>(index + 1));
    return text;
}

std::string NameAt(int index) {
    char text[32];
    // Four digits are a minimum, not a limit: index 0 gives PLC0001, index 9999 gives PLC10000.
    std::snprintf(text, sizeof text, "PLC%04d", index + 1);
    return text;
}

// Locally administered, unique per position, and without a zero byte,
// which the full page refuses to write: the position in base 255, each
// digit from 1 to 255 (02-43-56-01-01-01, 02-43-56-01-01-02, ...).
MacBytes MacAt(int index) {
    constexpr uint32_t kDigits = 255;
    const auto n = static_cast<uint32_t>(index);
    const auto digit = [](uint32_t value) { return static_cast<uint8_t>(1 + value % kDigits); };
    // Index 254 ends in 01-01-FF, and index 255 carries over to 01-02-01. The addresses repeat
    // only after 255 * 255 * 255 positions.
    return {0x02, 0x43, 0x56, digit(n / (kDigits * kDigits)), digit(n / kDigits), digit(n)};
}

CController DefaultController(const SimOptions& options, int index, int count, uint32_t address) {
    CController controller;
    controller.m_strCpuId = CpuIdAt(index);
    controller.m_strName = NameAt(index);
    controller.m_mac = MacAt(index);
    controller.m_nAddress = address;
    controller.m_byFamily = FamilyAt(options.family, index);
    controller.m_byModel = controller.m_byFamily;
    controller.m_byOemCode =
        index >= count - options.foreignOem ? ForeignOemCode(options.oemCode) : options.oemCode;
    // Those without the extension are the first ones, so small numbers of both options fall on
    // different controllers.
    controller.m_bExtension = index >= options.noExtension;
    controller.m_strUser = options.user;
    controller.m_strPassword = options.password;
    // Derived from the family and the MAC address, so both must be set before this.
    controller.m_block = CController::DefaultBlock(controller.m_byFamily, controller.m_mac);
    return controller;
}

int FirstAddress(const SimOptions& options, const TestNetworkEnvironment& environment,
                 uint32_t& first, std::string& error) {
    const std::string_view text =
        options.firstAddress.empty() ? environment.deviceFirst : options.firstAddress;
    if (text.empty()) {
        error = "no --first-address, and TESTNET_DEVICE_FIRST is not set (run inside "
                "scripts/testnet)";
        return -1;
    }
    const auto address = ParseIpv4(text);
    if (!address) {
        error = "'" + std::string(text) + "' is no IPv4 address";
        return -1;
    }
    // Written only on success; the caller's value stays as it was after an error.
    first = *address;
    return 0;
}

} // namespace

uint8_t ForeignOemCode(uint8_t own) {
    // Differs from own for every input, as long as the two constants differ.
    return own == kOemCodeTrv ? kOemCodeBlm : kOemCodeTrv;
}

int MakeControllers(const SimOptions& options, const TestNetworkEnvironment& environment,
                    std::vector<CController>& controllers, std::string& error) {
    std::vector<nlohmann::json> entries;
    if (!options.configFile.empty() &&
        ReadControllerConfig(options.configFile, entries, error) != 0)
        return -1;
    uint32_t address = 0;
    if (FirstAddress(options, environment, address, error) != 0)
        return -1;

    const int count = DeviceCount(options, environment, entries.size());
    controllers.clear();
    controllers.reserve(static_cast<size_t>(count));
    // Controllers may share an address, as new ones out of their boxes all
    // do: the CPU ID in each request tells them apart.
    for (int i = 0; i < count; ++i) {
        CController controller = DefaultController(options, i, count, address);
        const auto at = static_cast<size_t>(i);
        if (at < entries.size() && ApplyControllerConfig(entries[at], controller, error) != 0) {
            error.insert(0, options.configFile + ", controller " + std::to_string(i + 1) + ": ");
            return -1;
        }
        if (CheckController(controller, error) != 0) {
            error.insert(0, "controller " + std::to_string(i + 1) + ": ");
            return -1;
        }
        controllers.push_back(std::move(controller));
        if (!options.sameAddress)
            address = NextDeviceAddress(address);
    }
    return 0;
}
