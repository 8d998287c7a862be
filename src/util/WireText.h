#pragma once
// Wire texts (device names, CPU IDs) are bytes in the controllers' code page,
// GBK for their firmware. They stay bytes everywhere; these helpers turn them
// into text for people, and into hexadecimal for scripts.

#include <optional>
#include <string>
#include <string_view>

// UTF-8 text as it is; anything else decoded as GBK, with any byte that no
// GBK character holds shown as U+FFFD.
std::string DisplayText(std::string_view wire);

// Upper-case hexadecimal, two digits a byte, no separators.
std::string HexBytes(std::string_view bytes);
// Pairs of hexadecimal digits of either case; nothing for anything else.
std::optional<std::string> BytesFromHex(std::string_view hex);
