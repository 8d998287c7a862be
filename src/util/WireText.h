#pragma once
// Wire texts (device names, CPU IDs) are bytes in the controllers' code page,
// GBK for their firmware. They stay bytes everywhere; these helpers turn them
// into text for people, and into hexadecimal for scripts.

#include <optional>
#include <string>
#include <string_view>

// Decoded as GBK, always: many GBK texts are also valid UTF-8, so a guess
// would show them wrong. ASCII stays as it is; a byte that no GBK character
// holds is shown as U+FFFD.
std::string DisplayText(std::string_view wire);

// Upper-case hexadecimal, two digits a byte, no separators.
std::string HexBytes(std::string_view bytes);
// Pairs of hexadecimal digits of either case; nothing for anything else.
std::optional<std::string> BytesFromHex(std::string_view hex);
