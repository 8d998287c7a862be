// The settings file as any text, and one write into it: what is written reads
// back as it was set, another key keeps its value, and the written text reads
// back to itself.
#include "util/IniDocument.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Names as the file matches them: without surrounding blanks, A to Z folded.
bool SameName(std::string_view a, std::string_view b) {
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

void Require(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(32);
    const std::string key = input.ConsumeRandomLengthString(32);
    const std::string value = input.ConsumeRandomLengthString(300);
    const std::string otherSection = input.ConsumeRandomLengthString(32);
    const std::string otherKey = input.ConsumeRandomLengthString(32);
    const std::string file = input.ConsumeRemainingBytesAsString();

    CIniDocument document;
    document.Parse(file);
    const std::optional<std::string> otherBefore = document.Value(otherSection, otherKey);
    if (!document.SetValue(section, key, value))
        return 0;
    const std::string written = document.Text();
    CIniDocument reread;
    reread.Parse(written);
    Require(reread.Value(section, key) == value);
    if (!SameName(section, otherSection) || !SameName(key, otherKey))
        Require(reread.Value(otherSection, otherKey) == otherBefore);
    Require(reread.Text() == written);
    return 0;
}
