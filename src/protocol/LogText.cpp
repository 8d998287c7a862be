/*
 * Turns bytes into hex text for the log, three characters a byte. For a request, CredentialRanges
 * decodes a private copy of the envelope to locate the secret texts, then HexTextMasked prints the
 * bytes as they are sent, with those positions starred. The ranges are therefore counted from the
 * envelope's start, not the frame's.
 */
#include "protocol/LogText.h"

#include "protocol/ByteCursor.h"
#include "protocol/Envelope.h"

#include <algorithm>

namespace {

bool IsHidden(size_t offset, std::span<const ByteRange> hidden) {
    return std::ranges::any_of(hidden, [offset](const ByteRange& range) {
        // The first test keeps the unsigned subtraction from wrapping, and no sum of offset and
        // count is formed that could overflow.
        return offset >= range.offset && offset - range.offset < range.count;
    });
}

} // namespace

std::string HexText(std::span<const uint8_t> bytes) {
    return HexTextMasked(bytes, {});
}

size_t HexTextInto(std::span<const uint8_t> bytes, std::span<char> out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (out.empty())
        return 0;
    // One char is kept for the terminator: an out of 10 chars takes 3 bytes, with the zero at
    // index 9.
    const size_t count = std::min(bytes.size(), (out.size() - 1) / 3);
    for (size_t i = 0; i < count; ++i) {
        out[i * 3] = kDigits[bytes[i] >> 4];
        out[i * 3 + 1] = kDigits[bytes[i] & 0x0F];
        out[i * 3 + 2] = ' ';
    }
    out[count * 3] = '\0';
    return count * 3;
}

std::string HexTextMasked(std::span<const uint8_t> bytes, std::span<const ByteRange> hidden) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Sized once and written in place: a search reply's three dumps run
    // for every datagram of a search.
    std::string text(bytes.size() * 3, ' ');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool masked = !hidden.empty() && IsHidden(i, hidden);
        text[i * 3] = masked ? '*' : kDigits[bytes[i] >> 4];
        text[i * 3 + 1] = masked ? '*' : kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<ByteRange> CredentialRanges(std::span<const uint8_t> envelope) {
    // Past this test the frame has at least three bytes, so its command code can be read.
    if (envelope.size() <= kEnvelopeHeaderSize + kFrameCommandOffset)
        return {};
    const uint8_t key = envelope[2];
    std::vector<uint8_t> frame(envelope.begin() + kEnvelopeHeaderSize, envelope.end());
    for (uint8_t& b : frame)
        b ^= key;

    const uint8_t code = frame[kFrameCommandOffset];
    // A login carries one user and password pair, a set-password request the old pair and the new
    // one.
    const int secretTexts = code == CMD_LOGIN ? 2 : code == CMD_SET_PASSWORD ? 4 : 0;
    std::vector<ByteRange> ranges;
    ByteReader reader(frame, kFrameFieldsOffset);
    reader.Skip(reader.Get8()); // the target CPU ID is no secret
    for (int i = 0; i < secretTexts; ++i) {
        const uint8_t count = reader.Get8();
        const size_t start = reader.Position();
        reader.Skip(count);
        if (reader.Overrun())
            break;
        // Adding the header size gives the envelope offset: after a 4-byte target ID the first
        // text starts at frame offset 11, envelope offset 14.
        ranges.push_back({kEnvelopeHeaderSize + start, count});
    }
    // The frame's checksum covers the credentials: with the key in clear it
    // would let a reader of the log test guesses offline.
    if (secretTexts > 0 && envelope.size() >= kEnvelopeHeaderSize + 2)
        ranges.push_back({envelope.size() - 2, 2});
    return ranges;
}

std::string RequestLogText(std::span<const uint8_t> envelope) {
    const std::vector<ByteRange> hidden = CredentialRanges(envelope);
    return HexTextMasked(envelope, hidden);
}
