#include "i18n/Escapes.h"

namespace {

// The control byte an escape letter stands for, or 0 when it stands for none.
char EscapedByte(char letter) {
    switch (letter) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

} // namespace

void ProcessEscapes(std::string& text) {
    // Bytes, not characters: a backslash that is the trail byte of a
    // double-byte character is taken as a backslash all the same.
    std::size_t pos = 0;
    while (pos + 1 < text.size()) {
        if (text[pos] != '\\') {
            ++pos;
            continue;
        }
        const char replacement = EscapedByte(text[pos + 1]);
        if (replacement != 0) {
            text[pos] = replacement;
            text.erase(pos + 1, 1);
            ++pos;
        } else {
            pos += 2; // the backslash stays, and so does the byte after it
        }
    }
}
