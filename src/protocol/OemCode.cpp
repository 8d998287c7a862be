/*
 * Maps a factory name to its OEM code by comparing it with two known names, folding only A to Z so
 * that the locale plays no part: "trv" gives 0x01.
 */
#include "protocol/OemCode.h"

namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

uint8_t OemCodeForFactory(std::string_view factory) {
    if (EqualsIgnoringAsciiCase(factory, "TRV"))
        return kOemCodeTrv;
    if (EqualsIgnoringAsciiCase(factory, "BLM"))
        return kOemCodeBlm;
    return kOemCodeDefault;
}
