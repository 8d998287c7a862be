/*
 * Gives the application object up to two translators, each its named direct child; the names are
 * the only record of them, so no pointer is kept here. A call first removes what an earlier call
 * installed, then, if the translation file exists, settles the language and installs Qt's own
 * catalogue and, last, the translator that reads the module's table. That order makes Qt ask the
 * table first for the edit menus.
 */
#include "module/QtTranslations.h"

#include "i18n/TranslationLanguage.h"
#include "module/CorvianApp.h"
#include "platform/QtText.h"
#include "res/StringTable.h"
#include "transport/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <sys/stat.h>

#include <array>
#include <cstring>

namespace {

// Children of the application object, found again by name to be replaced.
constexpr const char* kQtTextsName = "corvian-qt-texts";
constexpr const char* kTableTextsName = "corvian-table-texts";

// The source text is compared byte for byte, the "&" mark included.
struct MenuText {
    unsigned id;
    const char* source; // as Qt's line edit asks for it
};

constexpr std::array<MenuText, 7> kMenuTexts{{
    {IDS_MENU_UNDO, "&Undo"},
    {IDS_MENU_REDO, "&Redo"},
    {IDS_MENU_CUT, "Cu&t"},
    {IDS_MENU_COPY, "&Copy"},
    {IDS_MENU_PASTE, "&Paste"},
    {IDS_MENU_DELETE, "Delete"},
    {IDS_MENU_SELECT_ALL, "Select All"},
}};

// The line edits' menu texts (the numeric edit's standard menu, the masked
// edit's own) as the module's table has them. Qt asks the translators last
// installed first and takes the first answer; no answer leaves the text to
// Qt's own translations.
class CTableTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No catalogue is loaded into this object, so the base class would report it as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (context == nullptr || sourceText == nullptr || std::strcmp(context, "QLineEdit") != 0)
            return {};
        for (const MenuText& text : kMenuTexts) {
            if (std::strcmp(sourceText, text.source) != 0)
                continue;
            const std::string translated = TheApp().GetString(text.id);
            // A table text equal to the source, such as "&Copy" for copy, counts as untranslated:
            // the null string lets Qt ask the next translator.
            return translated.empty() || translated == text.source ? QString()
                                                                   : ToQString(translated);
        }
        return {};
    }
};

void RemoveInstalled(QCoreApplication& application) {
    for (const char* name : {kQtTextsName, kTableTextsName}) {
        // Only the application's direct children of these names are touched, so a host's
        // translators under other names stay installed.
        auto* installed = application.findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly);
        if (installed != nullptr) {
            QCoreApplication::removeTranslator(installed);
            delete installed;
        }
    }
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void InstallQtTexts(QCoreApplication& application, const std::string& language) {
    auto* texts = new QTranslator(&application);
    texts->setObjectName(kQtTextsName);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For "de_DE", load tries "qtbase_de_DE" and, failing that, shorter names such as "qtbase_de".
    if (!texts->load(QStringLiteral("qtbase_") + ToQString(language), folder)) {
        LogMessage("Qt's own texts for %s are not in %s: standard buttons stay English\n",
                   language.c_str(), folder.toLocal8Bit().constData());
        // The table's translator is still installed by the caller.
        delete texts;
        return;
    }
    QCoreApplication::installTranslator(texts);
}

} // namespace

void InstallQtTranslations(const std::string& translationFile) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr)
        return;
    // Comes before the file check, so a run without a file drops the texts of the run before.
    RemoveInstalled(*application);
    if (!IsFile(translationFile))
        return;
    std::string language = LanguageOfTranslationFile(translationFile);
    if (language.empty())
        language = QLocale::system().name().toStdString();
    InstallQtTexts(*application, language);
    auto* table = new CTableTexts(application);
    table->setObjectName(kTableTextsName);
    QCoreApplication::installTranslator(table);
}
