#include "util/TextUtil.h"

#include "util/Iconv.h"

#include <cerrno>
#include <cstring>
#include <langinfo.h>
#include <string_view>

void SplitString(const char* text, const std::string& separator, std::vector<std::string>& pieces) {
    if (text == nullptr || separator.empty())
        return;
    const std::string_view rest(text);
    bool metSeparator = false;
    size_t start = 0;
    for (;;) {
        const size_t found = rest.find(separator, start);
        if (found == std::string_view::npos)
            break;
        metSeparator = true;
        if (found > start)
            pieces.emplace_back(rest.substr(start, found - start));
        start = found + separator.size();
    }
    if (metSeparator && start < rest.size())
        pieces.emplace_back(rest.substr(start));
}

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kWideCharset = "UTF-16LE";
#else
constexpr const char* kWideCharset = "UTF-16BE";
#endif

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The number of code units of the character at the front of text.
size_t CharacterUnits(std::u16string_view text) {
    return text.size() >= 2 && IsHighSurrogate(text[0]) && IsLowSurrogate(text[1]) ? 2 : 1;
}

// Text without its terminator in the locale's character set. iconv stops at
// each character it cannot express; that character becomes '?', as the
// platform's default replacement, and conversion goes on after it.
std::string ConvertToLocale(std::u16string_view text) {
    std::string result;
    CIconv converter(nl_langinfo(CODESET), kWideCharset);
    if (!converter.Valid()) {
        // A locale iconv does not know: keep what is plain ASCII.
        for (char16_t unit : text)
            result.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        return result;
    }
    char chunk[256];
    while (!text.empty()) {
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
        size_t inLeft = text.size() * sizeof(char16_t);
        char* out = chunk;
        size_t outLeft = sizeof(chunk);
        const size_t converted = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        result.append(chunk, static_cast<size_t>(out - chunk));
        text.remove_prefix(text.size() - inLeft / sizeof(char16_t));
        if (converted != static_cast<size_t>(-1) || error == E2BIG)
            continue;
        // EILSEQ: a character the target lacks or a stray surrogate;
        // EINVAL: a high surrogate at the very end.
        result.push_back('?');
        text.remove_prefix(CharacterUnits(text));
    }
    // Return the descriptor's shift state to its start for stateful sets.
    char* out = chunk;
    size_t outLeft = sizeof(chunk);
    if (iconv(converter.Get(), nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1))
        result.append(chunk, static_cast<size_t>(out - chunk));
    return result;
}

} // namespace

bool WideToOem(const char16_t* text, char* buffer, size_t bufferSize, unsigned& needed) {
    const std::string converted =
        ConvertToLocale(text != nullptr ? std::u16string_view(text) : std::u16string_view());
    const size_t total = converted.size() + 1;
    if (buffer == nullptr || bufferSize < total)
        return false;
    std::memcpy(buffer, converted.data(), converted.size());
    buffer[converted.size()] = '\0';
    needed = static_cast<unsigned>(total);
    return true;
}

namespace {

std::string ReplaceFirst(const std::string& format, std::string_view placeholder,
                         const std::string& value) {
    std::string text = format;
    const size_t at = text.find(placeholder);
    if (at != std::string::npos)
        text.replace(at, placeholder.size(), value);
    return text;
}

} // namespace

std::string FormatWithText(const std::string& format, const std::string& value) {
    return ReplaceFirst(format, "%s", value);
}

std::string FormatWithNumber(const std::string& format, int value) {
    return ReplaceFirst(format, "%d", std::to_string(value));
}
