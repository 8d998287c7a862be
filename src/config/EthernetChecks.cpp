/*
 * Checks typed MAC text and the two server ports before a full parameter block is sent.
 * ParseMacText turns the text into bytes through LeadingHexByte, and CheckServerPorts compares
 * plain numbers. Neither depends on the other or keeps state.
 */
#include "config/EthernetChecks.h"

#include "util/TextUtil.h"

#include <cctype>
#include <vector>

namespace {

constexpr size_t kMacPieces = 6;
constexpr size_t kShortestMacPiece = 2;

// The hexadecimal digits at the start of the piece, cut to 8 bits; 0 when
// it starts with none.
uint8_t LeadingHexByte(const std::string& piece) {
    unsigned value = 0;
    for (const char c : piece) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            break;
        const unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<unsigned>(c - '0')
                                   : static_cast<unsigned>(std::toupper(c) - 'A' + 10);
        // Only the last two digits of a longer run survive: "1A2" gives 0xA2.
        value = (value << 4 | digit) & 0xFF;
    }
    return static_cast<uint8_t>(value);
}

} // namespace

MacTextCheck ParseMacText(const std::string& text, MacBytes& mac) {
    if (text.empty())
        return MacTextCheck::Empty;
    std::vector<std::string> pieces;
    SplitString(text.c_str(), "-", pieces);
    if (pieces.size() != kMacPieces)
        return MacTextCheck::Malformed;
    MacBytes bytes{};
    for (size_t i = 0; i < kMacPieces; ++i) {
        if (pieces[i].size() < kShortestMacPiece)
            return MacTextCheck::Malformed;
        bytes[i] = LeadingHexByte(pieces[i]);
        // Zero also stands for a piece without leading digits, so "G4" and a genuine "00" are both
        // refused.
        if (bytes[i] == 0)
            return MacTextCheck::Malformed;
    }
    mac = bytes;
    return MacTextCheck::Ok;
}

ServerPortCheck CheckServerPorts(uint32_t webPort, uint32_t tcpPort) {
    // This rule wins when both apply: with both ports at 8001 the result is TcpPortUsedInternally.
    if (tcpPort == kPortUsedInternally)
        return ServerPortCheck::TcpPortUsedInternally;
    if (webPort == tcpPort)
        return ServerPortCheck::TcpPortEqualsWebPort;
    return ServerPortCheck::Ok;
}
