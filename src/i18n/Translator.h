#pragma once
// The translation table: entries in file order, looked up linearly, the first
// match winning. A text the table does not know is shown as it is.

#include "i18n/TranslatableWindow.h"
#include "i18n/TranslatorSourceObj.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class CTranslator {
public:
    // Longest text of a file entry: each text passes a 512-byte buffer with
    // its terminator.
    static constexpr std::size_t kMaxEntryText = 511;
    // Controls above this ID (and unnamed labels, ID -1) are never translated.
    static constexpr int kLastTranslatedId = 10000;

    CTranslator() = default;
    CTranslator(const CTranslator&) = delete;
    CTranslator& operator=(const CTranslator&) = delete;
    CTranslator(CTranslator&&) = default;
    CTranslator& operator=(CTranslator&&) = default;
    virtual ~CTranslator() = default;

    // Appends the entries of a translation file: UTF-8, or GBK when it is not
    // UTF-8 throughout (converted here). 0 for an empty path, else 1, also
    // when the file could not be read (the user has been told then). Lines
    // too long to be an entry, or no GBK in a GBK file, are logged and skipped.
    int LoadFile(const std::string& path);

    std::string Translate(const std::string& text) const;
    // The built-in text of a string-table ID, translated; empty for an ID
    // without text.
    std::string GetString(unsigned id) const;
    // Control IDs 0 to 10000 in order, then the caption. Excluded IDs hold what
    // the user typed and must never be replaced.
    void TranslateWindow(ITranslatableWindow& window, std::span<const int> excludedIds = {}) const;

    // Replaces the other table's entries with copies of these.
    void CopyTo(CTranslator& other) const;
    void RemoveAll();
    void AddEntry(const std::string& source, const std::string& translation);

    std::size_t GetCount() const { return m_entries.size(); }
    // Nullptr when the index is past the end.
    const CTranslatorSourceObj* GetAt(std::size_t index) const;

private:
    const std::string* FindTranslation(const std::string& key) const;
    std::optional<std::string> TranslationToApply(const std::string& current) const;

    std::vector<std::unique_ptr<CTranslatorSourceObj>> m_entries;
};
