#pragma once
// A CPU ID given on the command line or in a file: as text, or as "hex:"
// followed by its bytes, for the controllers whose CPU IDs are GBK bytes.

#include <optional>
#include <string>
#include <string_view>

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
