#pragma once
// The controllers' code page. Their texts (device names, CPU IDs, user names,
// passwords) are GBK (code page 936) bytes; the module's own texts are UTF-8.
// Conversions here are strict: a text that does not convert whole gives none,
// never a text with some characters replaced.

#include <optional>
#include <string>
#include <string_view>

// The text is well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF). The empty text and plain ASCII are.
bool IsValidUtf8(std::string_view text);

// Checks a text that arrives in pieces (a file read in chunks) for UTF-8; a
// character may be split between two pieces.
class CUtf8Checker {
public:
    void Feed(std::string_view piece);
    // Valid so far, and no character left open at the end.
    bool IsValid() const { return m_bValid && m_pending.empty(); }

private:
    std::string m_pending; // the start of a character the next piece ends
    bool m_bValid = true;
};

// UTF-8 to GBK; none when the text is no UTF-8 or holds a character GBK lacks.
std::optional<std::string> Utf8ToGbk(std::string_view text);

// GBK to UTF-8; none when the bytes are no GBK.
std::optional<std::string> GbkToUtf8(std::string_view bytes);

// The first character of a UTF-8 text that GBK lacks, as UTF-8; empty when
// every character converts.
std::string FirstCharacterGbkLacks(std::string_view text);
