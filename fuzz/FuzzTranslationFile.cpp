// Any translation file, loaded, and the texts of its own lines looked up: a
// lookup gives the text itself or the translation of an entry, never a text
// that no entry holds, and every entry fits its 511-byte buffers. The limit
// holds for the bytes as they stand in the file: a GBK file's entry is
// measured in GBK, not in the UTF-8 it becomes (a line of 511 GBK bytes can
// be an entry of 543).
#include "i18n/Translator.h"
#include "util/CodePage.h"
#include "util/MessageBoxService.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// An entry's text as many bytes as it took in the file (escapes only
// shorten it).
size_t FileBytesOf(const std::string& text, bool gbk) {
    if (!gbk)
        return text.size();
    const std::optional<std::string> bytes = Utf8ToGbk(text);
    // Converted from GBK, it converts back.
    Require(bytes.has_value());
    return bytes->size();
}

// The texts a window might ask for: the pieces of the file's lines.
std::vector<std::string> Queries(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= text.size() && pieces.size() < 64; ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == ';' || text[i] == '"') {
            if (i > start)
                pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A file that cannot be read is shown to the user; here nobody looks.
    SetMessageBoxFunction([](const MessageBoxRequest&) { return MessageBoxResult::Ok; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path: a file in memory has one under /proc.
    const int fd = memfd_create("translation", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    CTranslator translator;
    translator.LoadFile("/proc/self/fd/" + std::to_string(fd));
    close(fd);

    // The reader takes a file that is not UTF-8 throughout as GBK.
    const bool gbk = !IsValidUtf8({reinterpret_cast<const char*>(data), size});
    std::vector<std::string> translations;
    std::vector<std::string> queries = Queries({reinterpret_cast<const char*>(data), size});
    for (size_t i = 0; i < translator.GetCount(); ++i) {
        const CTranslatorSourceObj* entry = translator.GetAt(i);
        Require(entry != nullptr);
        Require(!entry->m_strSource.empty() && !entry->m_strTranslation.empty());
        Require(FileBytesOf(entry->m_strSource, gbk) <= CTranslator::kMaxEntryText &&
                FileBytesOf(entry->m_strTranslation, gbk) <= CTranslator::kMaxEntryText);
        translations.push_back(entry->m_strTranslation);
        queries.push_back(entry->m_strSource);
        queries.push_back("&" + entry->m_strSource);
    }
    for (const std::string& query : queries) {
        const std::string shown = translator.Translate(query);
        bool known = shown == query;
        for (size_t i = 0; !known && i < translations.size(); ++i)
            known = shown == translations[i];
        Require(known);
    }
    return 0;
}
