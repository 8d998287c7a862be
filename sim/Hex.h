#pragma once
// Bytes as the simulator's JSON files write them: compact upper-case
// hexadecimal, and MAC addresses as six pairs joined by '-'.

#include "config/EthernetParams.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string ToHex(std::span<const uint8_t> bytes);
// Pairs of hexadecimal digits, either case; nullopt for anything else.
std::optional<std::vector<uint8_t>> FromHex(std::string_view text);

std::string FormatMacText(const MacBytes& mac);
// Six pairs separated by '-' or ':'.
std::optional<MacBytes> ParseMacText(std::string_view text);
