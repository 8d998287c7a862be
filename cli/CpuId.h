#pragma once
// A CPU ID given on the command line or in a file: as text, or as "hex:"
// followed by its bytes, for the controllers whose CPU IDs are GBK bytes.

#include "protocol/ReplyParser.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A CPU ID as a plan or a command line gives it back: the text when it is
// plain printable ASCII, else hex: and its bytes.
std::string CpuIdArgumentText(std::string_view wire);

// A CPU ID for messages: its display text, and its bytes when those are not
// plain printable ASCII.
std::string DescribeCpuId(std::string_view wire);

// A spreadsheet opening a CSV file reads a CPU ID of digits as a number: it
// drops the leading zeros, reads 12E3 as 12000, and writes a long one back as
// 1.23456789012346E+23. The advice that goes with the ID it meant:
inline constexpr const char* kSpreadsheetHint =
    "a spreadsheet probably changed the cell (format the CPU ID column as text)";

// The answering controllers, found by what a spreadsheet made of their CPU IDs.
class CSpreadsheetMatcher {
public:
    explicit CSpreadsheetMatcher(const std::vector<DeviceInfo>& found);
    // The controller whose CPU ID the given one probably was; none when no
    // spreadsheet's reading explains it.
    const DeviceInfo* Find(const CpuIdArgument& cpuId) const;

private:
    std::unordered_map<std::string, const DeviceInfo*> m_byNumber; // digits, no leading zero
    std::map<size_t, std::vector<const DeviceInfo*>> m_byLength;   // of those digits
};
