#pragma once
// Small text helpers: cutting a text at a separator, and converting wide
// (UTF-16) text to the narrow character set of the process locale.

#include <cstddef>
#include <string>
#include <vector>

// Appends the non-empty pieces of text between occurrences of separator to
// pieces. Leading, trailing and doubled separators give nothing, and a text
// without any separator appends nothing at all, not the whole text. A null
// text or an empty separator appends nothing.
void SplitString(const char* text, const std::string& separator, std::vector<std::string>& pieces);

// Converts zero-terminated UTF-16 text (host byte order) to the character set
// of the process locale; a character that set lacks becomes '?'. needed is set
// to the bytes of the result, terminator included. When bufferSize is smaller
// than that, returns false and leaves buffer and needed as they were. A null
// text counts as the empty text.
bool WideToOem(const char16_t* text, char* buffer, size_t bufferSize, unsigned& needed);

// The format with its first "%s" replaced by value, and nothing else
// interpreted: a translated message may hold any text, so it is never used
// as a printf format.
std::string FormatWithText(const std::string& format, const std::string& value);
// The same for the first "%d" and a number.
std::string FormatWithNumber(const std::string& format, int value);
