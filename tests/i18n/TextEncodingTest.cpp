#include "i18n/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncoding, RecognisesUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"Index", true},
        {"\xE6\x90\x9C\xE7\xB4\xA2", true}, // two CJK characters
        {"Pr\xC3\xBC"
         "fsumme",
         true},                      // u with diaeresis
        {"\xF0\x9F\x94\x8C", true},  // four bytes
        {"\xCB\xD1\xCB\xF7", false}, // the same two characters in GBK
        {"\xE6\x90", false},         // cut short
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},             // a lone continuation byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(TextEncoding, ConvertsGbkAndLeavesWhatIsNeither) {
    EXPECT_EQ(GbkToUtf8("\xCB\xD1\xCB\xF7"), "\xE6\x90\x9C\xE7\xB4\xA2");
    EXPECT_EQ(GbkToUtf8("IP\xB5\xD8\xD6\xB7"), "IP\xE5\x9C\xB0\xE5\x9D\x80"); // IP address
    EXPECT_EQ(GbkToUtf8("\xCB"), std::nullopt) << "half a character";
    EXPECT_EQ(FileTextToUtf8("\xE6\x90\x9C"), "\xE6\x90\x9C") << "UTF-8 stays";
    EXPECT_EQ(FileTextToUtf8("\xCB\xD1"), "\xE6\x90\x9C");
    EXPECT_EQ(FileTextToUtf8("\xFF\xFF"), "\xFF\xFF");
}

} // namespace
