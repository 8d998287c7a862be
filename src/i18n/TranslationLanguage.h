#pragma once
// The language a translation file is written for, told by its name: the
// shipped samples are named for theirs ("de.txt", "zh_CN.txt"), as the
// system's locale names are. Qt's own texts (standard buttons) are then
// loaded for the same language, so that one window speaks one language.

#include <string>

// "de" for ".../de.txt", "zh_CN" for "zh_CN.txt": a name of two or three
// lower-case letters, optionally "_" and two upper-case letters, before its
// extension. Empty when the name says no language ("plant-texts.txt").
std::string LanguageOfTranslationFile(const std::string& path);
