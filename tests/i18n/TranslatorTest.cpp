#include "i18n/Translator.h"

#include "TempDir.h"
#include "res/StringTable.h"
#include "support/LogCapture.h"
#include "util/MessageBoxRecorder.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const CTranslator& table) {
    Entries entries;
    for (std::size_t i = 0; i < table.GetCount(); ++i) {
        entries.emplace_back(table.GetAt(i)->m_strSource, table.GetAt(i)->m_strTranslation);
    }
    return entries;
}

CTranslator TableOf(const Entries& entries) {
    CTranslator table;
    for (const auto& [source, translation] : entries) {
        table.AddEntry(source, translation);
    }
    return table;
}

class TranslatorFileTest : public CTempDirTest {
protected:
    Entries Load(const std::string& bytes) {
        CTranslator table;
        EXPECT_EQ(table.LoadFile(WriteFile("translation.txt", bytes)), 1);
        return EntriesOf(table);
    }
    CMessageBoxRecorder m_boxes;
};

struct FileCase {
    const char* name;
    std::string bytes;
    Entries expected;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class FileLinesTest : public TranslatorFileTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileLinesTest, MakesTheEntriesOfTheLines) {
    EXPECT_EQ(Load(GetParam().bytes), GetParam().expected);
    EXPECT_TRUE((m_boxes.Count() == 0));
}

const std::string kLongest(CTranslator::kMaxEntryText, 'a');
const std::string kTooLong(CTranslator::kMaxEntryText + 1, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, FileLinesTest,
    ::testing::Values(
        FileCase{"Plain", "Index;Nummer\n", {{"Index", "Nummer"}}},
        FileCase{"QuotedSource", "\"Search;Find\";Suche\n", {{"Search;Find", "Suche"}}},
        FileCase{"QuotesInsidePlainField", "Say \"\"hi\"\";x\n", {{"Say \"\"hi\"\"", "x"}}},
        FileCase{"DoubledQuotesInQuotedField", "\"Say \"\"hi\"\"\";x\n", {{"Say \"hi\"", "x"}}},
        FileCase{"Escapes",
                 "Line one\\nLine two;Zeile\\nZeile\n",
                 {{"Line one\nLine two", "Zeile\nZeile"}}},
        FileCase{"ThreeFields", "a;b;c\n", {}}, FileCase{"OneField", "[General]\n", {}},
        FileCase{"EmptyTranslation", "Index;\n", {}}, FileCase{"EmptySource", ";Nummer\n", {}},
        FileCase{"EmptyQuotedSource", "\"\";Nummer\n", {}}, FileCase{"EmptyLine", "\n\n", {}},
        FileCase{"SpacesKept", " Index ; Nummer \n", {{" Index ", " Nummer "}}},
        // A quote closing at the line's end ends the entry; the next line is its own.
        FileCase{"QuotedLastField",
                 "Index;\"Nummer\"\nSearch;Suche",
                 {{"Index", "Nummer"}, {"Search", "Suche"}}},
        FileCase{"ValidLinesBetweenIgnoredOnes",
                 "[General]\nIndex;Nummer\na;b;c\n\nSearch;Suche\n",
                 {{"Index", "Nummer"}, {"Search", "Suche"}}},
        FileCase{
            "DuplicatesKept", "Index;Eins\nIndex;Zwei\n", {{"Index", "Eins"}, {"Index", "Zwei"}}},
        // Lines with a text longer than the 511-byte buffer are refused, not cut.
        FileCase{"LongestTexts", kLongest + ";" + kLongest + "\n", {{kLongest, kLongest}}},
        FileCase{"SourceTooLong", kTooLong + ";x\nIndex;Nummer\n", {{"Index", "Nummer"}}},
        FileCase{"TranslationTooLong", "x;" + kTooLong + "\n", {}},
        // The limit holds for the text as written, before its escapes shrink it.
        FileCase{"TooLongBeforeEscapes",
                 std::string(CTranslator::kMaxEntryText - 1, 'a') + "\\n;x\n",
                 {}}),
    [](const ::testing::TestParamInfo<FileCase>& param) { return std::string(param.param.name); });

// Files written on the controllers' home systems are GBK.
TEST_F(TranslatorFileTest, AFileThatIsNotUtf8IsReadAsGbk) {
    CLogCapture log;
    const std::string gbkSearch = "\xCB\xD1\xCB\xF7"; // 搜索
    const std::string gbkIndex = "\xCB\xF7\xD2\xFD";  // 索引
    EXPECT_EQ(Load("Search;" + gbkSearch + "\r\n" + gbkIndex + ";Index\n"),
              (Entries{{"Search", "搜索"}, {"索引", "Index"}}));
    // A UTF-8 file is read as it is, also when it would be GBK as well.
    EXPECT_EQ(Load("Index;\xC3\xA4\n"), (Entries{{"Index", "\xC3\xA4"}}));

    // A second byte that is a backslash stays part of its character: 乗 is 81 5C.
    EXPECT_EQ(Load("Ride;\x81\x5Cn\\n\n"), (Entries{{"Ride", "乗n\n"}}));

    // The 511-byte limit holds for the bytes in the file: 255 GBK characters
    // and one more byte fit, though they grow to 766 bytes of UTF-8.
    std::string fits, fitsUtf8;
    for (int i = 0; i < 255; ++i) {
        fits += gbkIndex.substr(0, 2);
        fitsUtf8 += "索";
    }
    const Entries loaded = Load("x;" + fits + "y\nz;" + fits + gbkIndex.substr(0, 2) + "\n");
    EXPECT_EQ(loaded, (Entries{{"x", fitsUtf8 + "y"}})) << "512 bytes in the file do not fit";

    // A line whose bytes are no GBK is logged and skipped.
    EXPECT_EQ(Load("Index;\xCB\xF7\nSearch;\xFF\xFF\n"), (Entries{{"Index", "索"}}));
    EXPECT_EQ(log.Count("line 2 is no GBK text, skipped"), 1u);
    EXPECT_TRUE((m_boxes.Count() == 0));
}

TEST_F(TranslatorFileTest, LongLinesAreLoggedAndSkippedWithoutHoldingThem) {
    CLogCapture log;
    // Written in pieces, so that the test itself never holds the line and
    // the memory peak before the load stays low.
    const std::string path = WriteFile("huge.txt", "Index;Nummer\n");
    {
        std::ofstream file(path, std::ios::binary | std::ios::app);
        const std::string piece(1u << 20, 'x');
        for (int i = 0; i < 64; ++i)
            file << piece;
        file << ";y\nSearch;Suche\n";
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    CTranslator table;
    ASSERT_EQ(table.LoadFile(path), 1);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}, {"Search", "Suche"}}));
    EXPECT_EQ(log.Count("line 2 is longer than 4096 bytes, skipped"), 1u) << log.Text();
    // The peak grows by far less than the line (ru_maxrss counts kilobytes).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024);
}

TEST_F(TranslatorFileTest, CrLfFileGivesTheSameEntriesAsLfFile) {
    const Entries lf =
        Load("Index;Nummer\n\"Search;Find\";Suche\nLine\\none;Zeile\n;x\nlast;Letzte\n");
    const Entries crlf =
        Load("Index;Nummer\r\n\"Search;Find\";Suche\r\nLine\\none;Zeile\r\n;x\r\nlast;Letzte\r\n");
    EXPECT_EQ(lf.size(), 4u);
    EXPECT_EQ(crlf, lf);
}

TEST_F(TranslatorFileTest, LoadingAppendsAndLookupsStayTheSame) {
    const std::string path = WriteFile("de.txt", "Index;Nummer\nSearch;Suche\n");
    CTranslator table;
    table.AddEntry("Close", "Schliessen");
    ASSERT_EQ(table.LoadFile(path), 1);
    const std::string once = table.Translate("Index");
    ASSERT_EQ(table.LoadFile(path), 1);
    EXPECT_EQ(table.GetCount(), 5u);
    EXPECT_EQ(table.Translate("Index"), once);
    EXPECT_EQ(table.Translate("Search"), "Suche");
    EXPECT_EQ(table.Translate("Close"), "Schliessen");

    // A later file cannot override what an earlier load gave.
    ASSERT_EQ(table.LoadFile(WriteFile("other.txt", "Index;Andere\n")), 1);
    EXPECT_EQ(table.Translate("Index"), "Nummer");
}

TEST_F(TranslatorFileTest, EmptyPathLoadsNothingAndShowsNothing) {
    CTranslator table;
    table.AddEntry("Index", "Nummer");
    EXPECT_EQ(table.LoadFile(""), 0);
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}}));
    EXPECT_TRUE((m_boxes.Count() == 0));
}

TEST_F(TranslatorFileTest, MissingFileShowsOneBoxNamingTheFile) {
    const std::string path = (m_dir / "missing.txt").string();
    CTranslator table;
    table.AddEntry("Index", "Nummer");
    EXPECT_EQ(table.LoadFile(path), 1);
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}}));
    ASSERT_EQ(m_boxes.Count(), 1u);
    const MessageBoxRequest box = m_boxes.Requests()[0];
    EXPECT_NE(box.text.find(path), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(std::strerror(ENOENT)), std::string::npos) << box.text;
    EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(box.icon, MessageBoxIcon::Error);
    EXPECT_TRUE(box.caption.empty());
}

TEST_F(TranslatorFileTest, ReadFailureShowsOneBoxAndKeepsTheTable) {
    CTranslator table;
    ASSERT_EQ(table.LoadFile(WriteFile("de.txt", "Index;Nummer\n")), 1);
    // A folder opens, but reading it fails.
    EXPECT_EQ(table.LoadFile(m_dir.string()), 1);
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}}));
    ASSERT_EQ(m_boxes.Count(), 1u);
    const MessageBoxRequest box = m_boxes.Requests()[0];
    EXPECT_NE(box.text.find(m_dir.string()), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(std::strerror(EISDIR)), std::string::npos) << box.text;
    EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
}

TEST(Translate, FirstMatchingEntryWins) {
    const CTranslator table =
        TableOf({{"Index", ""}, {"index", "Erste"}, {"Index", "Zweite"}, {"Search", "Suche"}});
    // The empty translation is passed over; case does not separate duplicates.
    EXPECT_EQ(table.Translate("Index"), "Erste");
    EXPECT_EQ(table.Translate("Search"), "Suche");
}

TEST(Translate, FoldsOnlyTheLettersAToZ) {
    const CTranslator table =
        TableOf({{"index", "Nummer"}, {"@", "at"}, {"\xC3\x84", "A umlaut"}, {"[x]", "box"}});
    EXPECT_EQ(table.Translate("Index"), "Nummer");
    EXPECT_EQ(table.Translate("INDEX"), "Nummer");
    EXPECT_EQ(table.Translate("`"), "`");
    EXPECT_EQ(table.Translate("\xC3\xA4"), "\xC3\xA4"); // lower-case a umlaut
    EXPECT_EQ(table.Translate("{X}"), "{X}");
    EXPECT_EQ(table.Translate("[X]"), "box");
    EXPECT_EQ(table.Translate("Inde"), "Inde");
    EXPECT_EQ(table.Translate("Indexx"), "Indexx");
}

TEST(Translate, EmptyAndUnknownTexts) {
    const CTranslator table = TableOf({{"", "nothing"}, {"Index", "Nummer"}});
    EXPECT_EQ(table.Translate(""), "");
    EXPECT_EQ(table.Translate("Unknown"), "Unknown");
    EXPECT_EQ(CTranslator().Translate("Index"), "Index");
}

TEST(Translate, AmpersandSecondPass) {
    const CTranslator table = TableOf({{"Search", "Suche"},
                                       {"&Close", "&Schliessen"},
                                       {"Close", "Zu"},
                                       {"&Open", "\xC3\x96"
                                                 "ffnen"},
                                       {"Save Exit", "Sichern"},
                                       {"Open\tCtrl+O", "Oeffnen\tStrg+O"}});
    EXPECT_EQ(table.Translate("&Search"), "Suche");
    EXPECT_EQ(table.Translate("Sea&rch"), "Suche");
    EXPECT_EQ(table.Translate("&&Search&"), "Suche");
    EXPECT_EQ(table.Translate("Save && Exit"), "Save && Exit"); // both removed: two spaces
    // The first pass is exact and wins over an earlier entry without the ampersand.
    EXPECT_EQ(table.Translate("&Close"), "&Schliessen");
    // Entries keep their ampersands: a text without one never matches them.
    EXPECT_EQ(table.Translate("Open"), "Open");
    // The second pass works on the key, after the tab normalisation.
    EXPECT_EQ(table.Translate("&Open  \t  Ctrl+O"), "Oeffnen\tStrg+O");
    // Nothing found: the text as passed, ampersands and all.
    EXPECT_EQ(table.Translate("&Nothing"), "&Nothing");
}

struct TabCase {
    const char* text;
    const char* expected;
};

void PrintTo(const TabCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class TabNormalisationTest : public ::testing::TestWithParam<TabCase> {
protected:
    const CTranslator m_table = TableOf({{"Open\tCtrl+O", "Oeffnen  \t  Strg+O"},
                                         {" \tX", "first byte kept"},
                                         {"\tY", "leading tab"},
                                         {"A\tB  \t  C", "later tab as is"},
                                         {"Pad \tZ", "never found"},
                                         {"End\t", "tab at the end"}});
};

TEST_P(TabNormalisationTest, LooksUpWithoutSpacesAroundTheFirstTab) {
    EXPECT_EQ(m_table.Translate(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TabNormalisationTest,
                         ::testing::Values(
                             // The entry's own text comes back, whatever its spacing.
                             TabCase{"Open\tCtrl+O", "Oeffnen  \t  Strg+O"},
                             TabCase{"Open   \t   Ctrl+O", "Oeffnen  \t  Strg+O"},
                             TabCase{"OPEN \tCTRL+O", "Oeffnen  \t  Strg+O"},
                             // Only spaces are removed: other white space stays in the key.
                             TabCase{"Open\v\tCtrl+O", "Open\v\tCtrl+O"},
                             // The text's first byte is never removed.
                             TabCase{" \tX", "first byte kept"},
                             TabCase{"   \t  X", "first byte kept"},
                             // A text that starts with its tab is its own key.
                             TabCase{"\tY", "leading tab"}, TabCase{"\t Y", "\t Y"},
                             // Later tabs are left alone.
                             TabCase{"A \t B  \t  C", "later tab as is"},
                             TabCase{"A\tB\tC", "A\tB\tC"},
                             TabCase{"End   \t   ", "tab at the end"},
                             // Entries are not normalised, so this one can never be found.
                             TabCase{"Pad \tZ", "Pad \tZ"}));

TEST(GetString, TranslatesTheBuiltinText) {
    EXPECT_EQ(CTranslator().GetString(IDS_COLUMN_INDEX), "Index");
    const CTranslator table = TableOf({{"index", "Nummer"}});
    EXPECT_EQ(table.GetString(IDS_COLUMN_INDEX), "Nummer");
    EXPECT_EQ(table.GetString(IDS_COLUMN_CPU_ID), "CPU ID");
    EXPECT_EQ(table.GetString(IDS_PORT_USED_INTERNALLY),
              "The port: %s is used by PLC internally, please change to another!");
    for (unsigned id : {0u, 100u, 129u}) {
        EXPECT_EQ(table.GetString(id), "") << id;
    }
}

TEST(CopyTo, ReplacesTheOtherTablesEntriesWithIndependentCopies) {
    CTranslator source = TableOf({{"Index", "Nummer"}, {"Search", "Suche"}});
    CTranslator other = TableOf({{"Close", "Zu"}});
    source.CopyTo(other);
    EXPECT_EQ(EntriesOf(other), EntriesOf(source));
    for (std::size_t i = 0; i < source.GetCount(); ++i) {
        EXPECT_NE(other.GetAt(i), source.GetAt(i));
    }

    source.RemoveAll();
    source.AddEntry("Index", "Andere");
    EXPECT_EQ(EntriesOf(other), (Entries{{"Index", "Nummer"}, {"Search", "Suche"}}));
    EXPECT_EQ(other.Translate("Close"), "Close");

    CTranslator().CopyTo(other);
    EXPECT_EQ(other.GetCount(), 0u);
}

TEST(CopyTo, CopyingATableOntoItselfKeepsItsEntries) {
    CTranslator table = TableOf({{"Index", "Nummer"}, {"Search", "Suche"}});
    table.CopyTo(table);
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}, {"Search", "Suche"}}));
    EXPECT_EQ(table.Translate("Search"), "Suche");
}

TEST(Entries, AddEntryAppendsAndRemoveAllEmpties) {
    CTranslator table;
    table.AddEntry("Index", "Nummer");
    table.AddEntry("Index", "Zweite");
    EXPECT_EQ(EntriesOf(table), (Entries{{"Index", "Nummer"}, {"Index", "Zweite"}}));
    EXPECT_EQ(table.GetAt(2), nullptr);
    table.RemoveAll();
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.GetAt(0), nullptr);
    EXPECT_EQ(table.Translate("Index"), "Index");
}

} // namespace
