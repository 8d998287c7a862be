#include "i18n/Translator.h"

#include "i18n/DelimitedFile.h"
#include "i18n/Escapes.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "util/CodePage.h"
#include "util/MessageBoxService.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace {

char FoldAsciiUpper(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Only A to Z are folded. No byte of a UTF-8 multibyte character is a letter,
// so such characters compare as whole units.
bool EqualsIgnoringAsciiCase(const std::string& left, const std::string& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return FoldAsciiUpper(a) == FoldAsciiUpper(b); });
}

// Labels are written with a tab before a right-aligned part (an accelerator,
// a unit); translators write the key without the padding around that tab.
std::string NormaliseAtFirstTab(const std::string& text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos || tab == 0) {
        return text;
    }
    std::size_t keepBefore = tab;
    while (keepBefore > 1 && text[keepBefore - 1] == ' ') {
        --keepBefore;
    }
    std::size_t resumeAfter = tab + 1;
    while (resumeAfter < text.size() && text[resumeAfter] == ' ') {
        ++resumeAfter;
    }
    std::string key = text.substr(0, keepBefore);
    key += '\t';
    key.append(text, resumeAfter);
    return key;
}

bool IsEntry(const std::vector<std::string>& fields) {
    return fields.size() == 2 && !fields[0].empty() && !fields[1].empty();
}

// A text cut to the buffer could end inside a multibyte character and show
// garbage; refusing the line leaves the English text, which is readable.
bool FitsEntryBuffer(const std::vector<std::string>& fields) {
    return fields[0].size() <= CTranslator::kMaxEntryText &&
           fields[1].size() <= CTranslator::kMaxEntryText;
}

bool ConvertFromGbk(std::vector<std::string>& fields) {
    for (std::string& field : fields) {
        std::optional<std::string> converted = GbkToUtf8(field);
        if (!converted) {
            return false;
        }
        field = std::move(*converted);
    }
    return true;
}

void ReportFileError(const std::string& path, const char* what, int error) {
    MessageBoxRequest request;
    request.text = "The translation file \"" + path + "\" " + what + ": " +
                   std::generic_category().message(error) + ".";
    request.icon = MessageBoxIcon::Error;
    request.buttons = MessageBoxButtons::Ok;
    ShowMessageBox(request);
}

} // namespace

int CTranslator::LoadFile(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    CDelimitedFile file(path);
    if (!file.IsOpen()) {
        ReportFileError(path, "cannot be opened", file.GetError());
        return 1;
    }
    // Files written on the controllers' home systems are GBK; a file that
    // is not UTF-8 throughout is taken as one.
    const bool gbk = !file.IsUtf8();
    std::vector<std::string> fields;
    for (;;) {
        fields.clear();
        if (!file.ReadFields(fields)) {
            break;
        }
        if (file.LastLineTooLong()) {
            LogMessage("translation file %s: line %zu is longer than %zu bytes, skipped\n",
                       path.c_str(), file.LineNumber(), CDelimitedFile::kMaxLineBytes);
            continue;
        }
        // The limit holds for the bytes as they stand in the file.
        if (!IsEntry(fields) || !FitsEntryBuffer(fields)) {
            continue;
        }
        if (gbk && !ConvertFromGbk(fields)) {
            LogMessage("translation file %s: line %zu is no GBK text, skipped\n", path.c_str(),
                       file.LineNumber());
            continue;
        }
        // After the conversion: a GBK character's second byte may be a backslash.
        ProcessEscapes(fields[0]);
        ProcessEscapes(fields[1]);
        AddEntry(fields[0], fields[1]);
    }
    if (file.GetError() != 0) {
        ReportFileError(path, "cannot be read", file.GetError());
    }
    return 1;
}

const std::string* CTranslator::FindTranslation(const std::string& key) const {
    for (const auto& entry : m_entries) {
        if (!entry->m_strTranslation.empty() && EqualsIgnoringAsciiCase(entry->m_strSource, key)) {
            return &entry->m_strTranslation;
        }
    }
    return nullptr;
}

std::string CTranslator::Translate(const std::string& text) const {
    if (text.empty()) {
        return {};
    }
    std::string key = NormaliseAtFirstTab(text);
    if (const std::string* found = FindTranslation(key)) {
        return *found;
    }
    // An ampersand marks a label's access key; the entry is written without it.
    if (key.find('&') != std::string::npos) {
        std::erase(key, '&');
        if (const std::string* found = FindTranslation(key)) {
            return *found;
        }
    }
    return text;
}

std::string CTranslator::GetString(unsigned id) const {
    const char* builtin = LoadBuiltinString(id);
    if (builtin == nullptr || *builtin == '\0') {
        return {};
    }
    return Translate(builtin);
}

std::optional<std::string> CTranslator::TranslationToApply(const std::string& current) const {
    if (current.empty()) {
        return std::nullopt;
    }
    std::string translation = Translate(current);
    if (translation.empty() || translation == current) {
        return std::nullopt;
    }
    return translation;
}

void CTranslator::TranslateWindow(ITranslatableWindow& window,
                                  std::span<const int> excludedIds) const {
    for (int id = 0; id <= kLastTranslatedId; ++id) {
        if (std::find(excludedIds.begin(), excludedIds.end(), id) != excludedIds.end()) {
            continue;
        }
        if (auto translation = TranslationToApply(window.GetDlgItemText(id))) {
            window.SetDlgItemText(id, *translation);
        }
    }
    if (auto translation = TranslationToApply(window.GetWindowText())) {
        window.SetWindowText(*translation);
    }
}

void CTranslator::CopyTo(CTranslator& other) const {
    // Cloned before the other table is emptied, so copying a table onto
    // itself keeps its entries.
    std::vector<std::unique_ptr<CTranslatorSourceObj>> copies;
    copies.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        copies.push_back(entry->Clone());
    }
    other.RemoveAll();
    other.m_entries = std::move(copies);
}

void CTranslator::RemoveAll() {
    m_entries.clear();
}

void CTranslator::AddEntry(const std::string& source, const std::string& translation) {
    m_entries.push_back(std::make_unique<CTranslatorSourceObj>(source, translation));
}

const CTranslatorSourceObj* CTranslator::GetAt(std::size_t index) const {
    return index < m_entries.size() ? m_entries[index].get() : nullptr;
}
