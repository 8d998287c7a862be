#pragma once
// The two encodings a translation file comes in: UTF-8, the module's own
// narrow text, or GBK, what an editor on a Chinese desktop saves as "ANSI".

#include <optional>
#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view bytes);

// The GBK text as UTF-8; nothing when it is no GBK text.
std::optional<std::string> GbkToUtf8(std::string_view bytes);

// A file text as the module's narrow text: UTF-8 as it stands, anything
// else read as GBK, and left as it is when it is neither.
std::string FileTextToUtf8(std::string_view bytes);
