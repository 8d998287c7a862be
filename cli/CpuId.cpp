/*
 * Converts controller CPU IDs between their raw wire bytes and the text a user types or reads.
 * ParseCpuIdArgument builds the value that Matches compares with a controller's bytes, while
 * CpuIdArgumentText goes from wire bytes to such text.
 */
#include "CpuId.h"

#include "util/WireText.h"

namespace {

constexpr std::string_view kHexPrefix = "hex:";

bool IsPlainAscii(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool CpuIdArgument::Matches(std::string_view wire) const {
    // An argument given as hex: skips the display comparison, so it cannot match another ID that
    // merely displays the same.
    return wire == bytes || (!hex && DisplayText(wire) == bytes);
}

std::optional<CpuIdArgument> ParseCpuIdArgument(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    CpuIdArgument argument{std::string(text), std::string(text), false};
    if (text.starts_with(kHexPrefix)) {
        auto bytes = BytesFromHex(text.substr(kHexPrefix.size()));
        if (!bytes || bytes->empty())
            return std::nullopt;
        // Only bytes is replaced; given keeps the prefix for messages.
        argument.bytes = std::move(*bytes);
        argument.hex = true;
    }
    return argument;
}

std::string CpuIdArgumentText(std::string_view wire) {
    // Text that starts as hex: does would be read as bytes.
    if (IsPlainAscii(wire) && !wire.starts_with(kHexPrefix))
        return std::string(wire);
    return std::string(kHexPrefix) + HexBytes(wire);
}

std::string DescribeCpuId(std::string_view wire) {
    if (IsPlainAscii(wire))
        return std::string(wire);
    return DisplayText(wire) + " (hex:" + HexBytes(wire) + ")";
}
