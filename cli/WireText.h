#pragma once
// Wire texts (device names, CPU IDs) are bytes in the controllers' code page,
// GBK for their firmware. They stay bytes everywhere; these helpers turn them
// into text a terminal or a JSON reader can show, and read a CPU ID given on
// the command line or in a file, as text or as "hex:" followed by its bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// UTF-8 text as it is; anything else decoded as GBK, with any byte that no
// GBK character holds shown as U+FFFD.
std::string DisplayText(std::string_view wire);

// Upper-case hexadecimal, two digits a byte, no separators.
std::string HexBytes(std::string_view bytes);
// Pairs of hexadecimal digits of either case; nothing for anything else.
std::optional<std::string> BytesFromHex(std::string_view hex);

// A CPU ID as given: "hex:B0A1..." names its bytes, anything else is text.
struct CpuIdArgument {
    std::string given; // as written, for messages
    std::string bytes; // the bytes named by hex:, or the text itself
    bool hex = false;

    // The wire bytes match: byte for byte, or (for a text) by their display text.
    bool Matches(std::string_view wire) const;
};

// Nothing when "hex:" is followed by no pairs of hexadecimal digits, or when
// nothing is given at all.
std::optional<CpuIdArgument> ParseCpuIdArgument(std::string_view text);

// A CPU ID for messages: its display text, and its bytes when those are not
// plain printable ASCII.
std::string DescribeCpuId(std::string_view wire);
