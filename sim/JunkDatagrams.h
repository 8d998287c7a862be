#pragma once
// Datagrams that a module must drop without letting them cost it its real
// replies: what a flood of noise, a broken or a hostile peer sends to its port.

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

enum class JunkKind : uint8_t {
    RandomBytes,     // any length, any bytes
    BadChecksum,     // a search reply whose checksum is spoiled
    TruncatedFields, // a search reply that checks, with a text running past the frame
    ForeignOem,      // a search reply that checks, from another maker's controller
    UnknownCommand,  // a frame that checks, with a command code outside 1 to 5
};
inline constexpr int kJunkKindCount = 5;

// The kind named by text ("random", "checksum", "fields", "oem", "code").
bool ParseJunkKind(std::string_view text, JunkKind& kind);

// One datagram of the kind, as an envelope where it has one. moduleOem: the
// code of the module under test, which a foreign reply never carries.
std::vector<uint8_t> MakeJunk(JunkKind kind, uint8_t moduleOem, std::mt19937& random);
