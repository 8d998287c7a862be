#include "Hex.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<uint8_t> PairValue(char high, char low) {
    const int h = DigitValue(high);
    const int l = DigitValue(low);
    if (h < 0 || l < 0)
        return std::nullopt;
    return static_cast<uint8_t>(h << 4 | l);
}

} // namespace

std::string ToHex(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

std::optional<std::vector<uint8_t>> FromHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto value = PairValue(text[i], text[i + 1]);
        if (!value)
            return std::nullopt;
        bytes.push_back(*value);
    }
    return bytes;
}

std::string FormatMacText(const MacBytes& mac) {
    std::string text;
    for (size_t i = 0; i < mac.size(); ++i) {
        if (i > 0)
            text.push_back('-');
        text.push_back(kDigits[mac[i] >> 4]);
        text.push_back(kDigits[mac[i] & 0x0F]);
    }
    return text;
}

std::optional<MacBytes> ParseMacText(std::string_view text) {
    constexpr size_t kTextSize = 17; // six pairs and five separators
    if (text.size() != kTextSize)
        return std::nullopt;
    MacBytes mac{};
    for (size_t i = 0; i < mac.size(); ++i) {
        const size_t at = i * 3;
        if (i > 0 && text[at - 1] != '-' && text[at - 1] != ':')
            return std::nullopt;
        const auto value = PairValue(text[at], text[at + 1]);
        if (!value)
            return std::nullopt;
        mac[i] = *value;
    }
    return mac;
}
