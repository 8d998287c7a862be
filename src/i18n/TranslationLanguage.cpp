/*
 * Takes the file name out of a path, cuts it at its first dot, and returns it only when it has the
 * shape of a locale name.
 */
#include "i18n/TranslationLanguage.h"

#include <algorithm>

namespace {

bool AllIn(const std::string& text, char first, char last) {
    return std::all_of(text.begin(), text.end(), [=](char c) { return c >= first && c <= last; });
}

bool IsLanguageName(const std::string& name) {
    // Without an underscore, find gives npos and the whole name is taken; the equal lengths below
    // then show that there is no territory.
    const std::string language = name.substr(0, name.find('_'));
    if (language.size() < 2 || language.size() > 3 || !AllIn(language, 'a', 'z'))
        return false;
    if (language.size() == name.size())
        return true;
    // A bare trailing underscore, as in "zh_", leaves an empty territory and is refused.
    const std::string territory = name.substr(language.size() + 1);
    return territory.size() == 2 && AllIn(territory, 'A', 'Z');
}

} // namespace

std::string LanguageOfTranslationFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    return IsLanguageName(name) ? name : std::string();
}
