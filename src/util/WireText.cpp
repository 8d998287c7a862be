#include "util/WireText.h"

#include "util/Iconv.h"

#include <array>
#include <cerrno>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// GBK decoded for people: a byte that starts no GBK character is shown as
// U+FFFD and decoding goes on after it.
std::string GbkToUtf8Shown(std::string_view wire) {
    CIconv converter("UTF-8", "GBK");
    std::string shown;
    if (!converter.Valid()) {
        // Without a GBK table every byte past ASCII is shown as unknown.
        for (char c : wire)
            shown += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : kReplacement;
        return shown;
    }
    std::array<char, 256> buffer{};
    char* in = const_cast<char*>(wire.data());
    size_t inLeft = wire.size();
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t result = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        shown.append(buffer.data(), buffer.size() - outLeft);
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a byte no character starts with, or a cut
            // character at the end; shown as unknown, and on after it.
            shown += kReplacement;
            ++in;
            --inLeft;
            iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return shown;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string DisplayText(std::string_view wire) {
    return GbkToUtf8Shown(wire);
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

std::optional<std::string> BytesFromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}
