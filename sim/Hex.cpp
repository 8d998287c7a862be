/*
 * Converts bytes and MAC addresses to and from hexadecimal text by passing the digit work to
 * shared helpers, adding the change of types and the layout check for MAC text.
 */
#include "Hex.h"

#include "protocol/ReplyParser.h"
#include "util/WireText.h"

namespace {

std::string_view AsChars(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

std::string ToHex(std::span<const uint8_t> bytes) {
    return HexBytes(AsChars(bytes));
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
    const std::optional<std::string> bytes = BytesFromHex(text);
    if (!bytes)
        return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

std::string FormatMacText(const MacBytes& mac) {
    return FormatMac(mac);
}

std::optional<MacBytes> ParseMacText(std::string_view text) {
    constexpr size_t kTextSize = 17; // six pairs and five separators
    if (text.size() != kTextSize)
        return std::nullopt;
    MacBytes mac{};
    for (size_t i = 0; i < mac.size(); ++i) {
        // Pair i starts at character 3 * i, so pair 2 is read from 6 and its separator from 5. The
        // exact length checked above keeps these indexes in range, and the two separators may be
        // mixed.
        const size_t at = i * 3;
        if (i > 0 && text[at - 1] != '-' && text[at - 1] != ':')
            return std::nullopt;
        const std::optional<std::string> pair = BytesFromHex(text.substr(at, 2));
        if (!pair)
            return std::nullopt;
        mac[i] = static_cast<uint8_t>((*pair)[0]);
    }
    return mac;
}
