#pragma once
// Bytes as log text. Requests that carry a user name or password are logged
// with those bytes masked: the envelope's key travels in clear, so a plain
// dump of a login would give the credentials away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Each byte as "%02X " (two upper-case digits and a space); nothing for none.
std::string HexText(std::span<const uint8_t> bytes);

// The same text into out, terminated, as much of it as fits; its length.
// Allocates nothing, for the path every received datagram takes.
size_t HexTextInto(std::span<const uint8_t> bytes, std::span<char> out);

// Room for the text of a whole received record.
inline constexpr size_t kRecordHexTextSize = 3 * 1024 + 1;

struct ByteRange {
    size_t offset = 0;
    size_t count = 0;
};

// HexText with the bytes of the given ranges shown as "** ".
std::string HexTextMasked(std::span<const uint8_t> bytes, std::span<const ByteRange> hidden);

// The ranges, in envelope offsets, of the credential texts (their bytes, not
// their length bytes) and of the checksum of a wrapped login or set-password
// request; none for any other envelope.
std::vector<ByteRange> CredentialRanges(std::span<const uint8_t> envelope);

// HexText of an envelope about to be sent, credentials masked.
std::string RequestLogText(std::span<const uint8_t> envelope);
