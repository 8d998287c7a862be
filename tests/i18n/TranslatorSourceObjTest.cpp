/*
 * Checks the pair of source text and translation: how it starts, how it is overwritten from
 * another pair and how it is cloned.
 */
#include "i18n/TranslatorSourceObj.h"

#include <gtest/gtest.h>

namespace {

TEST(TranslatorSourceObj, CopyFromCopiesBothTextsAndIgnoresNull) {
    CTranslatorSourceObj entry("Index", "Nummer");
    // Copying from null must leave the entry as it was, not clear it.
    entry.CopyFrom(nullptr);
    EXPECT_EQ(entry.m_strSource, "Index");
    EXPECT_EQ(entry.m_strTranslation, "Nummer");

    const CTranslatorSourceObj other("Search", "Suche");
    entry.CopyFrom(&other);
    EXPECT_EQ(entry.m_strSource, "Search");
    EXPECT_EQ(entry.m_strTranslation, "Suche");
}

TEST(TranslatorSourceObj, CloneIsAnIndependentCopy) {
    CTranslatorSourceObj entry("Index", "Nummer");
    const std::unique_ptr<CTranslatorSourceObj> clone = entry.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), &entry);
    EXPECT_EQ(clone->m_strSource, "Index");
    EXPECT_EQ(clone->m_strTranslation, "Nummer");

    // Changing the original after cloning shows that the clone holds its own strings.
    entry.m_strTranslation = "changed";
    EXPECT_EQ(clone->m_strTranslation, "Nummer");
}

TEST(TranslatorSourceObj, StartsWithTwoEmptyTexts) {
    const CTranslatorSourceObj entry;
    EXPECT_TRUE(entry.m_strSource.empty());
    EXPECT_TRUE(entry.m_strTranslation.empty());
}

} // namespace
