/*
 * Lets tests write frames as hex or plain text and compare them as strings; Hex reads back what
 * ToHex prints, since it skips the spaces.
 */
#pragma once
// Test helpers: byte vectors written as hex text, and back.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<uint8_t> Hex(std::string_view text) {
    std::vector<uint8_t> bytes;
    // Holds the first digit of a pair, or -1 when none is waiting. A lone last digit is dropped:
    // "0A F" gives just 0A.
    int high = -1;
    for (char c : text) {
        int nibble = -1;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        if (nibble < 0)
            continue;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    return bytes;
}

inline std::string ToHex(std::span<const uint8_t> bytes) {
    std::string text;
    // Two digits, a space and the terminating zero.
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

inline std::vector<uint8_t> Ascii(std::string_view text) {
    return {text.begin(), text.end()};
}
