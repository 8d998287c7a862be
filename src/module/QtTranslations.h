#pragma once
// Qt's own texts in the language of the module's translation file: the
// standard buttons of message boxes (the reboot question's Yes and No) from
// Qt's translations, and the edit fields' context menus through the
// module's translation table, as every other text the module shows.

#include <string>

// Installs them for the file the module's table was loaded from, replacing
// what an earlier call installed. The language is the one the file's name
// tells, else the locale's; no file (empty, or missing) installs none, and
// the windows stay English throughout. Needs the application object.
void InstallQtTranslations(const std::string& translationFile);
