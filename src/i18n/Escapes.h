#pragma once
// The escapes a translation file may use inside a text: \n, \r and \t. There
// is no escape for the backslash itself, so any other backslash is kept.

#include <string>

void ProcessEscapes(std::string& text);
