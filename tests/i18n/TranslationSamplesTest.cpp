// The translation samples shipped with the module: every text the
// translation reaches has an entry, the texts that are shown as they stand
// have none, and nothing in a sample is a stray line or a broken format.

#include "i18n/Translator.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "util/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kSampleFolder = CORVIAN_TRANSLATIONS_DIR;

// Where a text comes from, for the failure message.
using TextSources = std::map<std::string, std::string>;

// Every text that TranslateWindow or GetString hands to the table: the
// captions and control texts of all templates (IDs 0 to 10000) and the
// string table.
TextSources TranslatedTexts() {
    TextSources texts;
    for (const DialogTemplate* dialog : AllDialogTemplates()) {
        const std::string where = "template " + std::to_string(dialog->id);
        if (*dialog->caption != '\0')
            texts.emplace(dialog->caption, where + " caption");
        for (const DialogControl& control : dialog->controls) {
            if (control.id >= 0 && control.id <= CTranslator::kLastTranslatedId &&
                *control.text != '\0')
                texts.emplace(control.text, where + " control " + std::to_string(control.id));
        }
    }
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        if (const char* text = LoadBuiltinString(id))
            texts.emplace(text, "string " + std::to_string(id));
    }
    return texts;
}

// Shown as they stand in every language: message texts and captions that
// never pass the table, the standard OK button, and the drop-down entries.
const std::vector<std::string> kShownAsTheyStand{
    "OK",
    "MAC ERROR!",
    "Comm ERROR!",
    "校验错误!",
    "Unsupported modules",
    "ERR",
    "Info",
    "MODBUS-TCP RTU",
    "MODBUS-RTU",
    "Server",
    "Client",
    "TCP",
    "UDP",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
};

char FoldAsciiCase(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool EqualIgnoringAsciiCase(const std::string& left, const std::string& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char a, char b) { return FoldAsciiCase(a) == FoldAsciiCase(b); });
}

// The entry the table would use for a text (same rule as a lookup: first
// match, letters A to Z without case), or nullptr.
const CTranslatorSourceObj* EntryFor(const CTranslator& table, const std::string& text) {
    for (std::size_t i = 0; i < table.GetCount(); ++i) {
        const CTranslatorSourceObj* entry = table.GetAt(i);
        if (EqualIgnoringAsciiCase(entry->m_strSource, text))
            return entry;
    }
    return nullptr;
}

// The printf conversions of a text in order ("%s", "%d", ...; "%%" is none).
std::vector<std::string> Conversions(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        std::size_t end = at + 1;
        while (end < text.size() &&
               std::string_view("-+ #0123456789.lhzjt").find(text[end]) != std::string_view::npos)
            ++end;
        if (end < text.size() && text[end] != '%')
            found.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    return found;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TranslationSample : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        m_path = kSampleFolder + "/" + GetParam();
        ASSERT_EQ(m_table.LoadFile(m_path), 1);
        ASSERT_GT(m_table.GetCount(), 0u) << m_path << " holds no entries";
    }

    std::string m_path;
    CTranslator m_table;
};

TEST_P(TranslationSample, CoversEveryTextTheTranslationReaches) {
    const TextSources texts = TranslatedTexts();
    for (const auto& [text, where] : texts) {
        if (std::find(kShownAsTheyStand.begin(), kShownAsTheyStand.end(), text) !=
            kShownAsTheyStand.end())
            continue;
        EXPECT_NE(EntryFor(m_table, text), nullptr)
            << GetParam() << " has no entry for \"" << text << "\" (" << where << ")";
    }
}

TEST_P(TranslationSample, LeavesTheTextsShownAsTheyStand) {
    for (const std::string& text : kShownAsTheyStand) {
        EXPECT_EQ(EntryFor(m_table, text), nullptr)
            << GetParam() << " translates \"" << text << "\", which stays as it is";
        EXPECT_EQ(m_table.Translate(text), text);
    }
}

// A source that matches no text is a misspelling (its text then shows in
// English) or a comment line that holds a semicolon; a second entry for a
// source is never used.
TEST_P(TranslationSample, HoldsOnlyEntriesThatAreUsedOnce) {
    const TextSources texts = TranslatedTexts();
    std::set<std::string> seen;
    for (std::size_t i = 0; i < m_table.GetCount(); ++i) {
        const std::string& source = m_table.GetAt(i)->m_strSource;
        std::string folded = source;
        std::transform(folded.begin(), folded.end(), folded.begin(), FoldAsciiCase);
        EXPECT_TRUE(seen.insert(folded).second) << GetParam() << ": \"" << source << "\" twice";
        EXPECT_TRUE(std::any_of(
            texts.begin(), texts.end(),
            [&](const auto& text) { return EqualIgnoringAsciiCase(text.first, source); }))
            << GetParam() << ": \"" << source << "\" is no text of the module";
    }
}

// A message text is a format: a translation with other conversions than its
// source would print garbage or read past the arguments.
TEST_P(TranslationSample, KeepsTheFormatConversionsOfEachText) {
    for (std::size_t i = 0; i < m_table.GetCount(); ++i) {
        const CTranslatorSourceObj* entry = m_table.GetAt(i);
        EXPECT_EQ(Conversions(entry->m_strTranslation), Conversions(entry->m_strSource))
            << GetParam() << ": \"" << entry->m_strSource << "\"";
    }
}

// UTF-8 without a byte-order mark: a mark would become part of the first
// line's source.
TEST_P(TranslationSample, IsUtf8WithoutByteOrderMark) {
    const std::string bytes = ReadWholeFile(m_path);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(IsValidUtf8(bytes));
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF"));
}

INSTANTIATE_TEST_SUITE_P(Samples, TranslationSample, ::testing::Values("zh_CN.txt", "de.txt"),
                         [](const ::testing::TestParamInfo<const char*>& sample) {
                             std::string name = sample.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(TranslationConversions, FindsEachConversionAndSkipsPercentSigns) {
    EXPECT_EQ(Conversions("The port: %s is used"), std::vector<std::string>{"%s"});
    EXPECT_EQ(Conversions("%d of %-5s, 100%%"), (std::vector<std::string>{"%d", "%-5s"}));
    EXPECT_TRUE(Conversions("no format").empty());
}

} // namespace
