#include "util/CodePage.h"

#include <gtest/gtest.h>

namespace {

// The GBK bytes of texts the tests use.
const std::string kGbkChinesePlc = "\xD6\xD0\xCE\xC4PLC"; // 中文PLC
const std::string kGbkPassword = "\xC3\xDC\xC2\xEB";      // 密码

} // namespace

TEST(CodePage, Utf8Validity) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"PLC-1", true},
        {"中文PLC", true},
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {kGbkChinesePlc, false},     // GBK lead bytes are no UTF-8 sequence
        {"\xB0\xA1", false},         // a lone continuation byte
        {"\xE4\xB8", false},         // cut at the end
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xFF", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(CodePage, TypedTextsBecomeGbkAndBack) {
    EXPECT_EQ(Utf8ToGbk("密码"), kGbkPassword);
    EXPECT_EQ(Utf8ToGbk("admin"), "admin") << "ASCII is unchanged";
    EXPECT_EQ(Utf8ToGbk(""), "");
    EXPECT_EQ(GbkToUtf8(kGbkChinesePlc), "中文PLC");
    EXPECT_EQ(GbkToUtf8("\xB0\xA1"), "啊");

    // A long text crosses the converter's chunks whole.
    std::string longText;
    std::string longGbk;
    for (int i = 0; i < 300; ++i) {
        longText += "密码";
        longGbk += kGbkPassword;
    }
    EXPECT_EQ(Utf8ToGbk(longText), longGbk);
    EXPECT_EQ(GbkToUtf8(longGbk), longText);
}

TEST(CodePage, TextsThatDoNotConvertGiveNone) {
    EXPECT_FALSE(Utf8ToGbk("pass\xF0\x9F\x98\x80")) << "GBK has no emoji";
    EXPECT_FALSE(Utf8ToGbk("\xD6\xD0")) << "no UTF-8 to begin with";
    EXPECT_FALSE(GbkToUtf8("\xD6")) << "a double-byte character cut at the end";
    EXPECT_FALSE(GbkToUtf8("\xFF\xFF"));

    EXPECT_EQ(FirstCharacterGbkLacks("ab\xF0\x9F\x98\x80z"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(FirstCharacterGbkLacks("密码"), "");
}
