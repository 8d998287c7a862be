#include "util/CodePage.h"

#include "util/Iconv.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr const char* kControllerCodePage = "GBK";
constexpr const char* kUtf8 = "UTF-8";

// The length of the UTF-8 sequence that starts at text[0], or 0 when none
// starts there.
size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // E0 needs A0 or more (no overlong form); ED below A0 (no surrogate).
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // F0 needs 90 or more; F4 stays below 90 (U+10FFFF at most).
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// The length a UTF-8 sequence with this lead byte has; 0 for no lead byte.
size_t Utf8LengthOfLead(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

std::optional<std::string> Convert(std::string_view text, const char* to, const char* from) {
    CIconv converter(to, from);
    if (!converter.Valid())
        return std::nullopt;
    std::string result;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char chunk[256];
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t converted = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        result.append(chunk, static_cast<size_t>(out - chunk));
        if (converted == static_cast<size_t>(-1) && error != E2BIG)
            return std::nullopt; // EILSEQ or a sequence cut at the end
    }
    return result;
}

} // namespace

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

void CUtf8Checker::Feed(std::string_view piece) {
    if (!m_bValid)
        return;
    // Complete the character the last piece left open, then check the rest.
    if (!m_pending.empty()) {
        const size_t wanted = Utf8LengthOfLead(static_cast<unsigned char>(m_pending[0]));
        const size_t taken = std::min(wanted - m_pending.size(), piece.size());
        m_pending.append(piece.substr(0, taken));
        piece.remove_prefix(taken);
        if (m_pending.size() < wanted)
            return;
        m_bValid = IsValidUtf8(m_pending);
        m_pending.clear();
        if (!m_bValid)
            return;
    }
    while (!piece.empty()) {
        const size_t length = Utf8SequenceLength(piece);
        if (length != 0) {
            piece.remove_prefix(length);
            continue;
        }
        const size_t wanted = Utf8LengthOfLead(static_cast<unsigned char>(piece[0]));
        if (wanted > piece.size()) {
            m_pending.assign(piece); // checked whole once the next piece ends it
            return;
        }
        m_bValid = false;
        return;
    }
}

std::optional<std::string> Utf8ToGbk(std::string_view text) {
    if (!IsValidUtf8(text))
        return std::nullopt;
    return Convert(text, kControllerCodePage, kUtf8);
}

std::optional<std::string> GbkToUtf8(std::string_view bytes) {
    return Convert(bytes, kUtf8, kControllerCodePage);
}

std::string FirstCharacterGbkLacks(std::string_view text) {
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return std::string(text.substr(0, 1));
        const std::string_view character = text.substr(0, length);
        if (!Convert(character, kControllerCodePage, kUtf8))
            return std::string(character);
        text.remove_prefix(length);
    }
    return {};
}
