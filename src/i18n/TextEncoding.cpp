/*
 * Tells whether bytes are UTF-8 and, when they are not, converts them from GBK through iconv.
 * FileTextToUtf8 chains the two: the UTF-8 check has to run first, because many UTF-8 byte runs
 * also pass as GBK and would come out as wrong characters. Each conversion opens its own converter
 * and closes it on return, so no state is carried from one text to the next.
 */
#include "i18n/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace {

// The descriptor lives in a heap cell so that a unique_ptr can own it, with null for no converter.
// Both have to go: the descriptor first, then the cell it is read from.
struct IconvCloser {
    void operator()(iconv_t* descriptor) const {
        iconv_close(*descriptor);
        delete descriptor;
    }
};
using Converter = std::unique_ptr<iconv_t, IconvCloser>;

Converter OpenConverter(const char* to, const char* from) {
    const iconv_t descriptor = iconv_open(to, from);
    // iconv_open reports failure as -1, not as null; unless it is caught here, the closer would
    // later pass that value to iconv_close.
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    return Converter(new iconv_t(descriptor));
}

// The length of the UTF-8 sequence that starts with this byte; 0 for a byte
// that cannot start one.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = SequenceLength(lead);
        // Written as a subtraction, which cannot wrap because i is below the size. A sequence cut
        // off by the end fails here: E4 BD as the last two bytes needs 3 and has 2.
        if (length == 0 || length > bytes.size() - i)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        // The second byte alone settles these cases: E0 80 would begin an overlong form, ED A0 a
        // surrogate.
        const auto second = static_cast<unsigned char>(length > 1 ? bytes[i + 1] : 0);
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> GbkToUtf8(std::string_view bytes) {
    const Converter converter = OpenConverter("UTF-8", "GBK");
    if (!converter)
        return std::nullopt;
    // The extra 4 more than covers the rounding down: 3 bytes, one double-byte character and one
    // letter, get 3 * 3 / 2 + 4 = 8 and need at most 4.
    std::string out(bytes.size() * 3 / 2 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* next = out.data();
    std::size_t outLeft = out.size();
    // Two GBK bytes give at most three UTF-8 bytes, one gives one: the
    // buffer is never too small.
    if (iconv(*converter, &in, &inLeft, &next, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
        return std::nullopt;
    // iconv has lowered outLeft by what it wrote, so this cuts off the unused zeros.
    out.resize(out.size() - outLeft);
    return out;
}

std::string FileTextToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    if (auto converted = GbkToUtf8(bytes))
        return *converted;
    return std::string(bytes);
}
