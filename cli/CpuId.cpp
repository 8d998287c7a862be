#include "CpuId.h"

#include "util/WireText.h"

#include <algorithm>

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

constexpr size_t kLongestNumber = 64; // digits: no CPU ID is longer

bool AllDigits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string WithoutLeadingZeros(std::string_view digits) {
    const size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

// A number in exponent notation: its significant digits (no leading or
// trailing zero) and the power of ten of the first one. False for anything else.
bool ReadExponentForm(std::string_view text, std::string& digits, long& power) {
    const size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos || e == 0)
        return false;
    std::string_view mantissa = text.substr(0, e);
    std::string_view exponent = text.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (exponent.starts_with('+') || negative)
        exponent.remove_prefix(1);
    if (!AllDigits(exponent) || exponent.size() > 3)
        return false;
    const size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    if (!AllDigits(whole) || (!fraction.empty() && !AllDigits(fraction)))
        return false;
    std::string all = std::string(whole) + std::string(fraction);
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return false;
    long value = std::stol(std::string(exponent));
    power = (negative ? -value : value) + static_cast<long>(whole.size()) - 1 -
            static_cast<long>(first);
    all.erase(0, first);
    all.erase(all.find_last_not_of('0') + 1);
    digits = std::move(all);
    return true;
}

// The whole number a spreadsheet reads the text as, in plain digits; "" when
// it reads no whole number.
std::string SpreadsheetNumber(std::string_view text) {
    if (AllDigits(text))
        return WithoutLeadingZeros(text);
    std::string digits;
    long power = 0;
    if (!ReadExponentForm(text, digits, power) || power < 0 ||
        power >= static_cast<long>(kLongestNumber) || static_cast<long>(digits.size()) > power + 1)
        return {};
    return digits + std::string(static_cast<size_t>(power + 1) - digits.size(), '0');
}

// Digits rounded to a count of significant ones, trailing zeros dropped, and
// the power of ten of the first.
std::pair<std::string, long> Rounded(const std::string& digits, size_t count) {
    long power = static_cast<long>(digits.size()) - 1;
    if (digits.size() <= count) {
        std::string kept = digits;
        kept.erase(kept.find_last_not_of('0') + 1);
        return {kept, power};
    }
    std::string kept = digits.substr(0, count);
    if (digits[count] >= '5') {
        size_t at = kept.size();
        while (at > 0 && kept[at - 1] == '9')
            kept[--at] = '0';
        if (at == 0) {
            kept.insert(kept.begin(), '1');
            ++power;
        } else {
            ++kept[at - 1];
        }
    }
    kept.erase(kept.find_last_not_of('0') + 1);
    return {kept, power};
}

} // namespace

CSpreadsheetMatcher::CSpreadsheetMatcher(const std::vector<DeviceInfo>& found) {
    for (const DeviceInfo& device : found) {
        const std::string number = SpreadsheetNumber(DisplayText(device.cpuId));
        if (number.empty())
            continue;
        m_byNumber.emplace(number, &device);
        if (AllDigits(DisplayText(device.cpuId)))
            m_byLength[number.size()].push_back(&device);
    }
}

const DeviceInfo* CSpreadsheetMatcher::Find(const CpuIdArgument& cpuId) const {
    if (cpuId.hex)
        return nullptr;
    const auto same = [&](const DeviceInfo* device) {
        return DisplayText(device->cpuId) == cpuId.bytes;
    };
    if (const std::string number = SpreadsheetNumber(cpuId.bytes); !number.empty()) {
        const auto match = m_byNumber.find(number);
        if (match != m_byNumber.end() && !same(match->second))
            return match->second;
    }
    // A long number written back rounded: 1.23456789012346E+23.
    std::string digits;
    long power = 0;
    if (!ReadExponentForm(cpuId.bytes, digits, power) || power < 0)
        return nullptr;
    const auto candidates = m_byLength.find(static_cast<size_t>(power) + 1);
    if (candidates == m_byLength.end())
        return nullptr;
    const DeviceInfo* meant = nullptr;
    for (const DeviceInfo* device : candidates->second) {
        const std::string number = SpreadsheetNumber(DisplayText(device->cpuId));
        if (Rounded(number, digits.size()) != std::pair(digits, power))
            continue;
        if (meant != nullptr)
            return nullptr; // two IDs read alike: none is named
        meant = device;
    }
    return meant;
}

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
