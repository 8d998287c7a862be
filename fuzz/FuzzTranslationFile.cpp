// Any translation file, loaded, and the texts of its own lines looked up: a
// lookup gives the text itself or the translation of an entry, never a text
// that no entry holds, and every entry fits its 511-byte buffers.
#include "i18n/Translator.h"
#include "util/MessageBoxService.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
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

    std::vector<std::string> translations;
    std::vector<std::string> queries = Queries({reinterpret_cast<const char*>(data), size});
    for (size_t i = 0; i < translator.GetCount(); ++i) {
        const CTranslatorSourceObj* entry = translator.GetAt(i);
        Require(entry != nullptr);
        Require(!entry->m_strSource.empty() && !entry->m_strTranslation.empty());
        Require(entry->m_strSource.size() <= CTranslator::kMaxEntryText &&
                entry->m_strTranslation.size() <= CTranslator::kMaxEntryText);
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
