// Wire texts for people and for scripts.

#include "util/WireText.h"

#include <gtest/gtest.h>

TEST(WireTextTest, ShownAsUtf8OrDecodedFromGbk) {
    EXPECT_EQ(DisplayText("PLC0001"), "PLC0001");
    EXPECT_EQ(DisplayText("\xE4\xB8\xAD\xE6\x96\x87"), "中文") << "UTF-8 stays";
    EXPECT_EQ(DisplayText("\xD6\xD0\xCE\xC4"), "中文") << "GBK is decoded";
    EXPECT_EQ(DisplayText("A\xFF"
                          "B"),
              "A\xEF\xBF\xBD"
              "B")
        << "no GBK character: U+FFFD";
    EXPECT_EQ(DisplayText("\xD6"), "\xEF\xBF\xBD") << "a cut character";
    EXPECT_EQ(HexBytes("\xD6\xD0\x01"), "D6D001");
    EXPECT_EQ(BytesFromHex("d6D001"), "\xD6\xD0\x01");
    EXPECT_FALSE(BytesFromHex("D6D"));
    EXPECT_FALSE(BytesFromHex("G0"));
    EXPECT_EQ(BytesFromHex(""), "");
}
