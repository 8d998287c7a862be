/*
 * Pins down how text is split and how UTF-16 is converted to the character set of the current
 * locale. The split tests compare whole lists, covering order, dropped empty pieces and what the
 * list held before. The conversion tests first switch the process-wide locale through a scoped
 * guard, because the same input gives different bytes under "C" and "C.UTF-8".
 */
#include "util/TextUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

struct SplitCase {
    const char* text;
    const char* separator;
    Pieces expected;
};

TEST(SplitString, AppendsOnlyNonEmptyPiecesBetweenSeparators) {
    // Text in which the separator never occurs adds nothing, not even itself: "abc" gives no
    // pieces, while "a-" gives "a". Matching runs left to right, so "a:::b" at "::" splits after
    // "a" and leaves ":b".
    const SplitCase cases[] = {
        {"00-1A-2B-3C-4D-5E", "-", {"00", "1A", "2B", "3C", "4D", "5E"}},
        {"-a--b-", "-", {"a", "b"}},
        {"abc", "-", {}},
        {"", "-", {}},
        {"-", "-", {}},
        {"---", "-", {}},
        {"a-", "-", {"a"}},
        {"-a", "-", {"a"}},
        {"a::b::::c", "::", {"a", "b", "c"}},
        {"a:b", "::", {}},
        {"a:::b", "::", {"a", ":b"}},
        {"abc", "", {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at '" + c.separator + "'");
        Pieces pieces;
        SplitString(c.text, c.separator, pieces);
        EXPECT_EQ(pieces, c.expected);
    }
}

TEST(SplitString, AppendsAfterExistingPieces) {
    Pieces pieces{"kept"};
    SplitString("00-1A-2B-3C-4D-5E", "-", pieces);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(pieces, (Pieces{"kept", "00", "1A", "2B", "3C", "4D", "5E"}));
}

TEST(SplitString, NullTextLeavesTheListAlone) {
    Pieces pieces{"kept"};
    SplitString(nullptr, "-", pieces);
    EXPECT_EQ(pieces, Pieces{"kept"});
}

// Switches the process locale for one test and puts the previous one back.
class ScopedLocale {
public:
    // A null name only queries the locale. The result is copied because a later setlocale call may
    // overwrite the string it points to.
    explicit ScopedLocale(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)) {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool Ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

TEST(WideToOem, RefusesATooSmallBufferWithoutTouchingIt) {
    const ScopedLocale locale("C");
    char buffer[8];
    std::memset(buffer, 'Z', sizeof(buffer));
    // An arbitrary start value, which shows that a refused call leaves the count unwritten.
    unsigned needed = 77;

    EXPECT_FALSE(WideToOem(u"Hello", buffer, 5, needed));
    EXPECT_EQ(needed, 77u);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(8, 'Z'));

    EXPECT_TRUE(WideToOem(u"Hello", buffer, 6, needed));
    EXPECT_EQ(needed, 6u);
    EXPECT_STREQ(buffer, "Hello");
    // Five letters and the terminator fill indexes 0 to 5, so index 6 must keep its fill byte.
    EXPECT_EQ(buffer[6], 'Z');

    // Even empty text needs one byte for its terminator, so size 0 is refused and the count stays
    // at 6.
    EXPECT_FALSE(WideToOem(u"", nullptr, 0, needed));
    EXPECT_EQ(needed, 6u);
}

struct ConversionCase {
    const char* locale;
    const char16_t* text;
    std::string expected; // without the terminator
};

TEST(WideToOem, ConvertsToTheLocaleCharacterSet) {
    const ConversionCase cases[] = {
        {"C.UTF-8", u"\u00e9", "\xC3\xA9"},
        {"C.UTF-8", u"Realtek \u7f51\u5361", "Realtek \xE7\xBD\x91\xE5\x8D\xA1"},
        {"C.UTF-8", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"C.UTF-8", u"a\xD800z", "a?z"}, // a stray surrogate is no character
        {"C", u"a\u7f51b", "a?b"},       // ASCII lacks it: the default replacement
        {"C", u"\U0001F600!", "?!"},     // one character, one replacement
        {"C", u"", ""},
        {"C", nullptr, ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " -> " + c.expected);
        const ScopedLocale locale(c.locale);
        ASSERT_TRUE(locale.Ok());
        char buffer[64];
        std::memset(buffer, 'Z', sizeof(buffer));
        unsigned needed = 0;
        ASSERT_TRUE(WideToOem(c.text, buffer, sizeof(buffer), needed));
        EXPECT_EQ(needed, c.expected.size() + 1);
        // Building the string by length brings the terminator into the comparison.
        EXPECT_EQ(std::string(buffer, needed), c.expected + '\0');
        EXPECT_FALSE(WideToOem(c.text, buffer, needed - 1, needed));
    }
}

} // namespace
