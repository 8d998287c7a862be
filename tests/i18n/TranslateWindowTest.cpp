/*
 * Runs CTranslator::TranslateWindow against a window held in memory and checks what it reads, what
 * it writes and how often. MakeTable supplies the translations and MakeWindow a set of controls,
 * each chosen for one rule: ID range, excluded IDs, letter case, ampersand or missing entry.
 * CFakeWindow logs lookups and writes, so the tests can tell a text left alone from one rewritten
 * with the same bytes.
 */
#include "i18n/Translator.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

// Child controls by ID and a caption, noting every lookup and every write.
class CFakeWindow : public ITranslatableWindow {
public:
    std::string GetDlgItemText(int id) const override {
        // Noted before the search, so IDs without a control are in the log as well. The log is
        // mutable because this getter is const.
        m_looked.push_back(id);
        const auto found = m_controls.find(id);
        // A missing control reads as an empty text, so the scan can pass over the gaps between the
        // IDs.
        return found == m_controls.end() ? std::string() : found->second;
    }
    void SetDlgItemText(int id, const std::string& text) override {
        m_controls[id] = text;
        ++m_writes[id];
    }
    std::string GetWindowText() const override { return m_caption; }
    void SetWindowText(const std::string& text) override {
        m_caption = text;
        ++m_captionWrites;
    }

    int WritesOf(int id) const {
        const auto found = m_writes.find(id);
        return found == m_writes.end() ? 0 : found->second;
    }

    std::map<int, std::string> m_controls;
    std::string m_caption;
    mutable std::vector<int> m_looked;
    std::map<int, int> m_writes;
    int m_captionWrites = 0;
};

// 1442 is missing from this list on purpose of the cases below: it lies between excluded IDs and
// must still be translated.
constexpr std::array<int, 4> kPasswordEdits{1440, 1441, 1443, 1451};

CTranslator MakeTable() {
    CTranslator table;
    table.AddEntry("Index", "Nummer");
    table.AddEntry("Search", "Suche");
    // Source and translation are the same, which lets the tests check that an unchanged text is
    // not written.
    table.AddEntry("Close", "Close");
    table.AddEntry("admin", "Verwalter");
    table.AddEntry("Network Search", "Netzsuche");
    return table;
}

CFakeWindow MakeWindow() {
    CFakeWindow window;
    // -1, 10001 and 20000 lie outside the translated range and hold texts that the table knows, so
    // a wrong bound would change them.
    window.m_controls = {
        {-1, "Index"},   {0, "Index"},      {1, "&Search"},   {2, "Close"},      {3, "CLOSE"},
        {4, "Unknown"},  {1440, "admin"},   {1441, "Index"},  {1443, "Search"},  {1451, "admin"},
        {1442, "admin"}, {10000, "Search"}, {10001, "Index"}, {20000, "Search"},
    };
    window.m_caption = "Network Search";
    return window;
}

TEST(TranslateWindow, TranslatesControlsByIdAndTheCaption) {
    const CTranslator table = MakeTable();
    CFakeWindow window = MakeWindow();
    table.TranslateWindow(window, kPasswordEdits);

    // "&Search" finds the entry for "Search" and becomes "Suche", without an ampersand. "CLOSE"
    // matches without regard to case and takes the table's spelling.
    const std::map<int, std::string> expected{
        {-1, "Index"},       {0, "Nummer"},    {1, "Suche"},     {2, "Close"},      {3, "Close"},
        {4, "Unknown"},      {1440, "admin"},  {1441, "Index"},  {1443, "Search"},  {1451, "admin"},
        {1442, "Verwalter"}, {10000, "Suche"}, {10001, "Index"}, {20000, "Search"},
    };
    EXPECT_EQ(window.m_controls, expected);
    EXPECT_EQ(window.m_caption, "Netzsuche");
    EXPECT_EQ(window.m_captionWrites, 1);

    // Each translated control written once; a translation equal to the text
    // byte for byte is not written again, one differing only in case is.
    const std::map<int, int> writes{{0, 1}, {1, 1}, {3, 1}, {1442, 1}, {10000, 1}};
    // Comparing the whole map also proves that no other ID was written, such as 2, whose text
    // already equals its translation, or the excluded ones.
    EXPECT_EQ(window.m_writes, writes);
}

TEST(TranslateWindow, LooksAtIdsZeroToTenThousandInOrderExceptTheExcluded) {
    const CTranslator table = MakeTable();
    CFakeWindow window = MakeWindow();
    table.TranslateWindow(window, kPasswordEdits);

    std::vector<int> expected;
    for (int id = 0; id <= 10000; ++id) {
        if (id != 1440 && id != 1441 && id != 1443 && id != 1451) {
            expected.push_back(id);
        }
    }
    // Comparing the vectors checks the order and rules out repeated lookups: 10001 IDs less the
    // four excluded give 9997 entries.
    EXPECT_EQ(window.m_looked, expected);
}

TEST(TranslateWindow, WithoutExcludedIdsEveryControlIsTranslated) {
    const CTranslator table = MakeTable();
    CFakeWindow window = MakeWindow();
    table.TranslateWindow(window);
    EXPECT_EQ(window.m_controls[1440], "Verwalter");
    EXPECT_EQ(window.m_controls[1441], "Nummer");
    EXPECT_EQ(window.m_controls[10001], "Index");
    // 0 to 10000 with both ends included makes 10001 lookups.
    EXPECT_EQ(window.m_looked.size(), 10001u);
}

TEST(TranslateWindow, UntranslatedCaptionIsNotWritten) {
    const CTranslator table = MakeTable();
    CFakeWindow window;
    window.m_caption = "Login";
    table.TranslateWindow(window);
    EXPECT_EQ(window.m_caption, "Login");
    EXPECT_EQ(window.m_captionWrites, 0);

    // An empty caption must not cause a write either, and the window has no controls, so nothing
    // at all is written.
    window.m_caption.clear();
    table.TranslateWindow(window);
    EXPECT_EQ(window.m_captionWrites, 0);
    EXPECT_TRUE(window.m_writes.empty());
}

} // namespace
