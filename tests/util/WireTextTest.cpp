// Wire texts for people and for scripts.

#include "util/WireText.h"

#include <gtest/gtest.h>

// The controllers' texts are GBK, whatever else their bytes might also be.
TEST(WireTextTest, AlwaysDecodedFromGbk) {
    EXPECT_EQ(DisplayText("PLC0001"), "PLC0001") << "ASCII stays";
    EXPECT_EQ(DisplayText("\xD6\xD0\xCE\xC4"), "中文") << "GBK is decoded";
    // D5 BE is 站 in GBK and also a valid UTF-8 sequence (U+057E).
    EXPECT_EQ(DisplayText("PUMP\xD5\xBE"), "PUMP站");
    EXPECT_EQ(DisplayText("\xD5\xBE\xD5\xBE"), "站站");
    // 啊 sent in UTF-8 is no such text on the wire: it reads as GBK, its cut
    // last byte as U+FFFD.
    EXPECT_EQ(DisplayText("\xE5\x95\x8A"), "鍟\xEF\xBF\xBD");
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
