#include "i18n/Escapes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    std::string text;
    std::string expected;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class EscapesTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapesTest, ReplacesOnlyTheThreeEscapes) {
    std::string text = GetParam().text;
    ProcessEscapes(text);
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapesTest,
    ::testing::Values(EscapeCase{"Line one\\nLine two", "Line one\nLine two"},
                      EscapeCase{"\\r", "\r"}, EscapeCase{"a\\tb", "a\tb"},
                      EscapeCase{"\\n\\r\\t", "\n\r\t"}, EscapeCase{"a\\n", "a\n"},
                      // The scan goes on after the new control byte; the letters there stay.
                      EscapeCase{"\\nn\\tt", "\nn\tt"},
                      // Any other backslash stays, with the byte after it.
                      EscapeCase{"\\x", "\\x"}, EscapeCase{"\\N\\T", "\\N\\T"},
                      EscapeCase{"C:\\Program", "C:\\Program"},
                      // A path gets no special care: \t is a tab here as well.
                      EscapeCase{"C:\\temp", "C:\temp"},
                      // No escape for the backslash: the second one is taken
                      // along with the first, so no \n is formed.
                      EscapeCase{"\\\\n", "\\\\n"}, EscapeCase{"\\\\\\n", "\\\\\n"},
                      // A backslash at the very end stays.
                      EscapeCase{"end\\", "end\\"}, EscapeCase{"\\", "\\"},
                      EscapeCase{"\\n\\", "\n\\"}, EscapeCase{"", ""},
                      EscapeCase{"\xE7\xB4\xA2\\n\xE5\xBC\x95", "\xE7\xB4\xA2\n\xE5\xBC\x95"}));

} // namespace
