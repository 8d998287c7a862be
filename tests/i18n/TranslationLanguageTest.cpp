/*
 * Checks that the language comes from the last path component up to its first dot, and that names
 * of another shape, such as DE, zh_cn or a single letter, give an empty string.
 */
#include "i18n/TranslationLanguage.h"

#include <gtest/gtest.h>

TEST(TranslationLanguage, IsToldByTheFilesName) {
    const struct {
        const char* path;
        const char* language;
    } cases[] = {
        {"de.txt", "de"},
        {"/usr/share/corvian/translations/zh_CN.txt", "zh_CN"},
        {"translations/fil.txt", "fil"},
        {"pt_BR", "pt_BR"},
        {"./de.sample.txt", "de"},
        {"plant-texts.txt", ""},
        {"DE.txt", ""},
        {"zh_cn.txt", ""},
        {"zh_CHN.txt", ""},
        {"d.txt", ""},
        {"de/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageOfTranslationFile(c.path), c.language) << c.path;
}
