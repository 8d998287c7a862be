/*
 * Writes small files into the test's temporary folder and checks how CDelimitedFile turns them
 * into lines of semicolon-separated fields. ReadAll is the common path: write, open, read until
 * ReadFields returns false, then check that the end was no error. The quoting cases go through it
 * one line at a time, while SplitFields is also called directly on text in memory. Tests of the
 * line limit, the UTF-8 check and the failures hold the reader themselves, because they look at
 * its state between calls.
 */
#include "i18n/DelimitedFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<std::string>;

class DelimitedFileTest : public CTempDirTest {
protected:
    // Every line of the file, as ReadFields gives them, until it reports the end.
    std::vector<Fields> ReadAll(const std::string& bytes) {
        CDelimitedFile file(WriteFile("lines.txt", bytes));
        EXPECT_TRUE(file.IsOpen());
        std::vector<Fields> lines;
        // One list serves all lines, so a field left over from a longer line would show up in the
        // next, shorter one.
        Fields fields;
        while (file.ReadFields(fields)) {
            lines.push_back(fields);
        }
        // ReadFields returns false both at the end and on a failed read; an error of 0 tells that
        // this was the end.
        EXPECT_EQ(file.GetError(), 0);
        return lines;
    }
};

struct SplitCase {
    const char* line;
    Fields expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.line);
}

class SplitFieldsTest : public DelimitedFileTest,
                        public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitFieldsTest, ReadsTheLineIntoItsFields) {
    // The line feed makes the empty case a real line without fields. Without it the file would be
    // empty and give no line at all.
    const std::vector<Fields> lines = ReadAll(std::string(GetParam().line) + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], GetParam().expected);
}

// In "ab"xy;c the second quote closes the field ab, x is passed over, and y starts a field of its
// own that ends at the semicolon. A separator at the line's end closes a field but opens none, so
// a;b; gives two fields and a lone semicolon gives one empty field.
INSTANTIATE_TEST_SUITE_P(
    QuotingRules, SplitFieldsTest,
    ::testing::Values(SplitCase{"Index;Nummer", {"Index", "Nummer"}},
                      SplitCase{"\"Search;Find\";Suche", {"Search;Find", "Suche"}},
                      SplitCase{"\"a\"\"b\";c", {"a\"b", "c"}},
                      SplitCase{"\"Say \"\"hi\"\"\";x", {"Say \"hi\"", "x"}},
                      // The byte after a closing quote is passed over whatever it is.
                      SplitCase{"\"ab\"x;c", {"ab", "", "c"}},
                      SplitCase{"\"ab\"xy;c", {"ab", "y", "c"}},
                      SplitCase{"Index;\"Nummer\"", {"Index", "Nummer"}},
                      SplitCase{"\"ab\";", {"ab"}}, SplitCase{"\"\";x", {"", "x"}},
                      SplitCase{"\"\"", {""}},
                      // No closing quote: the field runs to the line's end, separators and all.
                      SplitCase{"\"abc;def", {"abc;def"}}, SplitCase{"\"ab\"\"", {"ab\""}},
                      // A quote that does not open the field is an ordinary byte.
                      SplitCase{"ab\"c;d", {"ab\"c", "d"}},
                      SplitCase{"Say \"\"hi\"\";x", {"Say \"\"hi\"\"", "x"}},
                      SplitCase{" a ; b ", {" a ", " b "}}, SplitCase{"a;;b", {"a", "", "b"}},
                      SplitCase{"a;b;", {"a", "b"}}, SplitCase{";", {""}},
                      SplitCase{";Nummer", {"", "Nummer"}}, SplitCase{"a;b;c", {"a", "b", "c"}},
                      SplitCase{"[General]", {"[General]"}}, SplitCase{"", {}}));

TEST(SplitFields, OverwritesTheListFromTheStartAndCutsIt) {
    // The list starts longer than the first result, then has to grow from one entry to four, and
    // at last shrink to none.
    Fields fields{"old 1", "old 2", "old 3"};
    SplitFields("new", fields);
    EXPECT_EQ(fields, (Fields{"new"}));
    SplitFields("a;b;c;d", fields);
    EXPECT_EQ(fields, (Fields{"a", "b", "c", "d"}));
    SplitFields("", fields);
    EXPECT_TRUE(fields.empty());
}

TEST_F(DelimitedFileTest, EndOfFileLeavesTheListUntouched) {
    CDelimitedFile file(WriteFile("one.txt", "a;b\n"));
    Fields fields{"stale"};
    ASSERT_TRUE(file.ReadFields(fields));
    EXPECT_EQ(fields, (Fields{"a", "b"}));
    EXPECT_FALSE(file.ReadFields(fields));
    EXPECT_EQ(fields, (Fields{"a", "b"}));
    EXPECT_EQ(file.GetError(), 0);
}

TEST_F(DelimitedFileTest, LineEnds) {
    // An empty line counts as a line: it comes back as an empty list between its neighbours and is
    // not dropped.
    const std::vector<Fields> expected{{"a", "b"}, {}, {"c", "d"}};
    EXPECT_EQ(ReadAll("a;b\n\nc;d\n"), expected);
    EXPECT_EQ(ReadAll("a;b\r\n\r\nc;d\r\n"), expected);
    // The last line needs no line feed.
    EXPECT_EQ(ReadAll("a;b\n\nc;d"), expected);
    // Only a carriage return right before the line feed is a line end.
    EXPECT_EQ(ReadAll("a\rb;c\r\r\n"), (std::vector<Fields>{{"a\rb", "c\r"}}));
    // A carriage return at the end of the file has no line feed after it, so it stays in the last
    // field.
    EXPECT_EQ(ReadAll("a;b\r"), (std::vector<Fields>{{"a", "b\r"}}));
    EXPECT_TRUE(ReadAll("").empty());
}

TEST_F(DelimitedFileTest, BytesArePassedThroughUnchanged) {
    // A byte-order mark belongs to the first field; NUL and high bytes are kept.
    const std::string bytes =
        std::string("\xEF\xBB\xBFIndex;\xE7\xB4\xA2\xE5\xBC\x95") + std::string("\0x;y", 4) + "\n";
    // The second field is 8 bytes long: six for the two characters, then the NUL and the x. The
    // lengths are given because a string built from a plain literal would stop at the NUL.
    EXPECT_EQ(ReadAll(bytes),
              (std::vector<Fields>{
                  {"\xEF\xBB\xBFIndex", std::string("\xE7\xB4\xA2\xE5\xBC\x95\0x", 8), "y"}}));
}

TEST_F(DelimitedFileTest, LinesOverTheLimitAreSkippedUnread) {
    const std::size_t limit = CDelimitedFile::kMaxLineBytes;
    const std::string longest(limit - 2, 's');
    // The first line is limit - 2 bytes plus ";t", exactly the limit, as its CR LF does not count.
    // The second is one byte over. The third has a carriage return right after the limit, but z
    // follows it, so it ends no line and the line is too long. The fourth is three times the
    // limit, and the fifth is short and has no line feed.
    CDelimitedFile file(WriteFile("long.txt", longest + ";t\r\n" + std::string(limit + 1, 'x') +
                                                  "\n" + std::string(limit, 'y') + "\rz\n" +
                                                  std::string(3 * limit, 'w') + "\nnext"));
    Fields fields;
    ASSERT_TRUE(file.ReadFields(fields));
    EXPECT_EQ(fields, (Fields{longest, "t"})) << "4096 bytes and a CR LF end";
    EXPECT_FALSE(file.LastLineTooLong());
    // A line over the limit still returns true and counts in LineNumber. Its list is empty just as
    // for a blank line, so LastLineTooLong is what tells the two apart.
    for (int line = 2; line <= 4; ++line) {
        ASSERT_TRUE(file.ReadFields(fields)) << line;
        EXPECT_TRUE(fields.empty()) << line;
        EXPECT_TRUE(file.LastLineTooLong()) << line;
        EXPECT_EQ(file.LineNumber(), static_cast<std::size_t>(line));
    }
    ASSERT_TRUE(file.ReadFields(fields));
    EXPECT_EQ(fields, (Fields{"next"})) << "reading goes on after the skipped lines";
    EXPECT_FALSE(file.LastLineTooLong());
    EXPECT_EQ(file.LineNumber(), 5u);
    EXPECT_FALSE(file.ReadFields(fields));
}

TEST_F(DelimitedFileTest, TellsWhetherTheWholeFileIsUtf8) {
    // With 4095 letters in front, the first byte of the next character is byte 4096 and its other
    // two fall into the second chunk. The cut case ends after two of those three bytes. In the
    // last case the GBK bytes come after 9001 others, in the third chunk.
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "Index;Nummer\n", true},
        {"UTF-8", "Index;索引\n", true},
        {"GBK", "Index;\xCB\xF7\xD2\xFD\n", false},
        // Characters that straddle the 4096-byte chunks are checked whole.
        {"UTF-8 across chunks", std::string(4095, 'a') + "索引\n", true},
        {"cut at the very end", std::string(4095, 'a') + "\xE7\xB4", false},
        {"GBK only after the first chunk", std::string(9000, 'a') + "\n\xCB\xF7;x\n", false},
    };
    for (const Case& c : cases) {
        CDelimitedFile file(WriteFile("check.txt", c.bytes));
        EXPECT_EQ(file.IsUtf8(), c.utf8) << c.what;
        // The next line read is the first again.
        Fields fields;
        // Some of these lines are over the length limit, yet ReadFields returns true for them too;
        // just the empty file has no line to give, and its line number stays 0.
        EXPECT_EQ(file.ReadFields(fields), !c.bytes.empty()) << c.what;
        EXPECT_EQ(file.LineNumber(), c.bytes.empty() ? 0u : 1u) << c.what;
    }
}

TEST_F(DelimitedFileTest, MissingFileReportsItsError) {
    CDelimitedFile file((m_dir / "missing.txt").string());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetError(), ENOENT);
    Fields fields{"kept"};
    EXPECT_FALSE(file.ReadFields(fields));
    EXPECT_EQ(fields, (Fields{"kept"}));
}

TEST_F(DelimitedFileTest, ReadFailureReportsItsError) {
    // A folder opens for reading here, and every read of it fails.
    CDelimitedFile file(m_dir.string());
    // Opening succeeds here, so IsOpen does not reveal the problem; the error appears with the
    // first read, and the caller has to ask GetError after a false result.
    ASSERT_TRUE(file.IsOpen());
    Fields fields{"kept"};
    EXPECT_FALSE(file.ReadFields(fields));
    EXPECT_EQ(file.GetError(), EISDIR);
    EXPECT_EQ(fields, (Fields{"kept"}));
}

} // namespace
