// The windows with each shipped translation loaded: they show the
// translated texts, every text fits its control (no clipped or wrapped-away
// words), and a screenshot of each lands under the build folder.

#include "ConfigTestSupport.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "support/Loopback.h"
#include "support/ReplyFrames.h"
#include "ui/ConfigWindow.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/MaskedEdit.h"
#include "ui/controls/NumEdit2.h"
#include "util/MessageBoxRecorder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace {

// Room a push button's frame and a group box's title need beside the text.
constexpr int kButtonPadding = 8;
constexpr int kGroupTitlePadding = 12;
// A list heading's sort arrow and separators.
constexpr int kHeadingPadding = 10;

// Cuts a sample file name at its first dot: "zh_CN.txt" gives "zh_CN". A name without a dot comes
// back whole, as find then returns npos. The result serves as test suffix, as part of the
// screenshot names and as key into the Yes/No table below.
std::string LanguageOf(const std::string& sample) {
    return sample.substr(0, sample.find('.'));
}

// Why a control's text does not fit it, or nothing when it does.
std::optional<std::string> TextOverflow(const QWidget& widget) {
    const QFontMetrics metrics(widget.font());
    const QRect area = widget.contentsRect();
    QString text;
    int needed = 0;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
        // A label wraps: the words must fit across, and no line may fall
        // below the rectangle (a line of text is a hair taller than the 8
        // dialog units a one-line label is given).
        const QRect wrapped =
            metrics.boundingRect(QRect(0, 0, area.width(), 10000), Qt::TextWordWrap, text);
        // Wrapping happens between words only, so a single word wider than the label shows up as
        // excess width. Half a line of height is forgiven: with 16 px line spacing and a 14 px
        // label the limit is 22 px, so one line (16) passes and two (32) fail.
        if (wrapped.width() > area.width() ||
            wrapped.height() >= area.height() + metrics.lineSpacing() / 2)
            return "\"" + text.toStdString() + "\" needs " + std::to_string(wrapped.width()) + "x" +
                   std::to_string(wrapped.height()) + " px, has " + std::to_string(area.width()) +
                   "x" + std::to_string(area.height());
        return std::nullopt;
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(&widget)) {
        text = check->text();
        // The size hint already counts the tick box and its gap, so no padding constant is added
        // here.
        needed = check->sizeHint().width();
    } else if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
        text = button->text();
        needed = metrics.horizontalAdvance(text) + kButtonPadding;
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        text = group->title();
        needed = metrics.horizontalAdvance(text) + kGroupTitlePadding;
    } else {
        // Any other kind of control, such as a list or tree, is not measured and counts as
        // fitting.
        return std::nullopt;
    }
    // An empty text fits at any width, even where the padding alone would be wider than the
    // control. An ampersand marking a shortcut letter is measured as a character of its own, so
    // the estimate errs on the wide side.
    if (text.isEmpty() || needed <= widget.width())
        return std::nullopt;
    return "\"" + text.toStdString() + "\" needs " + std::to_string(needed) + " px, has " +
           std::to_string(widget.width());
}

// Walks the template's control list, so a page inside the window needs a call of its own. Controls
// that were not created or are explicitly hidden are skipped. Each overflow is added as a
// non-fatal failure, so one run reports all of a window's misfits.
void ExpectEveryTextFits(const CDialogBase& window) {
    for (const DialogControl& control : window.GetTemplate()->controls) {
        const QWidget* widget = window.GetDlgItem(control.id);
        if (widget == nullptr || widget->isHidden())
            continue;
        if (const auto overflow = TextOverflow(*widget))
            ADD_FAILURE() << "template " << window.GetTemplate()->id << " control " << control.id
                          << ": " << *overflow;
    }
}

// Being a helper, its ASSERT leaves only this function: when the window is not exposed in time, no
// picture is written, the test is marked failed and the caller carries on.
void SaveScreenshot(QWidget& window, const std::string& name) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
    // Succeeds as well when the folder already exists. A folder that could not be made shows up in
    // the save just below.
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/") + QString::fromStdString(name) +
                                   QStringLiteral(".png")));
}

// Runs each test once per translation file, the parameter being the file name under the
// translations folder. The application object and its translation table are shared by the whole
// process, so SetUp fills the table before the search window is created, and TearDown destroys
// that window before going back to English.
class TranslatedWindowsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Must come first, since Qt widgets cannot be built without an application object. The
        // recorder is an optional for the same reason: it is constructed here and not along with
        // the fixture.
        EnsureApplication();
        m_boxes.emplace();
        // Emptied first, so that the count checked below can only come from this file. A fatal
        // failure in SetUp makes gtest skip the test body but still run TearDown, which copes with
        // a search window that was never made.
        TheApp().m_translator.RemoveAll();
        TheApp().LoadTranslation(std::string(CORVIAN_TRANSLATIONS_DIR) + "/" + GetParam());
        ASSERT_GT(TheApp().m_translator.GetCount(), 0u);
        TheApp().m_strAdapterIp = kLoopback;
        g_nNextLocalPort = FindFreePorts(3);
        m_search = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_search->Create());
    }
    void TearDown() override {
        m_search.reset();
        TheApp().LoadTranslation(""); // English again, Qt's texts too
    }

    // Expected texts come from the same table the windows use. A comparison with it proves that a
    // window shows the table's text, not that the translation is a good one.
    std::string Translated(const char* english) const {
        return TheApp().m_translator.Translate(english);
    }

    std::optional<CMessageBoxRecorder> m_boxes;
    std::unique_ptr<CCorvianDialog> m_search;
};

TEST_P(TranslatedWindowsTest, SearchWindowShowsItsTextsTranslatedAndWhole) {
    EXPECT_EQ(m_search->GetWindowText(), Translated("Network Search"));
    EXPECT_EQ(m_search->GetDlgItemText(IDC_SEARCH), Translated("Search"));
    // The equality above would also hold if both sides had stayed English; this rules that out.
    EXPECT_NE(m_search->GetDlgItemText(IDC_SEARCH), "Search");
    m_search->ShowWindow(true);
    ExpectEveryTextFits(*m_search);

    CListViewCtrl& list = *m_search->m_listDevices;
    const QFontMetrics metrics(list.horizontalHeader()->font());
    const unsigned headings[] = {IDS_COLUMN_INDEX, IDS_COLUMN_DEVICE_NAME, IDS_COLUMN_IP_ADDRESS,
                                 IDS_COLUMN_MAC_ADDRESS, IDS_COLUMN_CPU_ID};
    // Fatal, because the loop below indexes both the list and the five heading ids by column, in
    // this order.
    ASSERT_EQ(list.GetColumnCount(), 5);
    for (int column = 0; column < 5; ++column) {
        const std::string heading = list.GetColumnHeading(column);
        EXPECT_EQ(heading, Translated(LoadBuiltinString(headings[column])));
        // The heading must leave 10 px free: an 80 px column takes a heading of at most 70 px.
        EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(heading)) + kHeadingPadding,
                  list.GetColumnWidth(column))
            << heading;
    }
    // Two listed controllers, one with a GBK name, as a field engineer sees them.
    const std::vector<uint8_t> mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The replies are handed straight to the receive handler, without a network. Both carry the
    // same MAC and differ in sender address, name and second text, and the list must end up with a
    // row for each.
    EXPECT_EQ(m_search->OnRecvData(Received(
                  {198, 18, 1, 1},
                  Reply(CMD_SEARCH, Concat({Text("PLC-Halle-3"), Text("0032FFD84D4E5350"), mac})))),
              1);
    // The name is split into two literals because a hex escape swallows every hex digit after it:
    // written together, \xBE1 would be read as one escape.
    EXPECT_EQ(m_search->OnRecvData(Received(
                  {198, 18, 1, 2}, Reply(CMD_SEARCH, Concat({Text("\xB1\xC3\xD5\xBE"
                                                                  "1"), // 泵站1 in GBK
                                                             Text("0032FFD84D4E5351"), mac})))),
              1);
    EXPECT_EQ(list.GetItemCount(), 2);
    SaveScreenshot(*m_search, "translated-" + LanguageOf(GetParam()) + "-search-window");
}

TEST_P(TranslatedWindowsTest, LoginDialogShowsItsTextsTranslatedAndWhole) {
    CLoginDialog login(m_search.get());
    ASSERT_TRUE(login.Create());
    EXPECT_EQ(login.GetWindowText(), Translated("Login"));
    EXPECT_EQ(login.GetDlgItemText(IDC_LOGIN_USER_LABEL), Translated("Username:"));
    EXPECT_EQ(login.GetDlgItemText(IDC_LOGIN_PASSWORD_LABEL), Translated("Password:"));
    // Compared with the literal and not through Translated, so a changed caption fails here in
    // either language.
    EXPECT_EQ(login.GetDlgItemText(IDOK), "OK") << "shown as it stands";
    login.ShowWindow(true);
    ExpectEveryTextFits(login);
    SaveScreenshot(login, "translated-" + LanguageOf(GetParam()) + "-login");
}

// Both configuration windows with their Ethernet page, then with the
// password page the tree switches to.
TEST_P(TranslatedWindowsTest, ConfigurationWindowsShowTheirTextsTranslatedAndWhole) {
    // Declared before the configuration windows, which are given its address, so it is destroyed
    // after them.
    CSearchWindowStandIn searchWindow;
    ASSERT_TRUE(searchWindow.Create());
    // Takes the common base class, so both window kinds go through the same steps. Its ASSERTs
    // return from the lambda only: if the full window fails early, the compact one is still
    // checked.
    const auto check = [&](CConfigWindow& window, const std::string& family) {
        SCOPED_TRACE(family);
        ASSERT_TRUE(window.Create());
        window.ShowWindow(true);
        EXPECT_EQ(window.GetWindowText(), Translated("Config"));
        ASSERT_EQ(window.m_tree->GetEntryCount(), 2);
        EXPECT_EQ(window.m_tree->GetEntryText(0), Translated("Ethernet config"));
        EXPECT_EQ(window.m_tree->GetEntryText(1), Translated("Set Password"));
        EXPECT_EQ(window.m_pEthernetPage->GetDlgItemText(IDC_ETH_READ), Translated("Read"));
        ExpectEveryTextFits(window);
        ExpectEveryTextFits(*window.m_pEthernetPage);
        const std::string name = "translated-" + LanguageOf(GetParam()) + "-config-" + family;
        SaveScreenshot(window, name + "-ethernet");

        // Entry 1 is the password page. Pending events are delivered before the page's visibility
        // is tested, and the window title must then have changed from the "Config" text to the
        // "Set Password" one.
        ASSERT_TRUE(window.m_tree->SelectEntry(1));
        QCoreApplication::processEvents();
        ASSERT_TRUE(window.m_pPasswordPage->isVisible());
        EXPECT_EQ(window.GetWindowText(), Translated("Set Password"));
        ExpectEveryTextFits(*window.m_pPasswordPage);
        SaveScreenshot(window, name + "-password");
    };
    CCorvianConfigDialog full(&searchWindow);
    check(full, "full");
    CCorvianConfigDialogQ7 compact(&searchWindow);
    check(compact, "compact");
}

// Every template, translated as its window translates itself, before any
// window of its own fills it: the pages and windows not covered above.
TEST_P(TranslatedWindowsTest, EveryTemplateFitsItsTranslatedTexts) {
    for (const DialogTemplate* dialogTemplate : AllDialogTemplates()) {
        SCOPED_TRACE(dialogTemplate->id);
        CDialogBase window(dialogTemplate->id);
        // A failure here ends the whole test, leaving the remaining templates unchecked; the trace
        // names the template that stopped it.
        ASSERT_TRUE(window.Create());
        TheApp().m_translator.TranslateWindow(window);
        window.ShowWindow(true);
        ExpectEveryTextFits(window);
        SaveScreenshot(window, "translated-" + LanguageOf(GetParam()) + "-template-" +
                                   std::to_string(dialogTemplate->id));
    }
}

// Qt's own texts speak the translation file's language too: the reboot
// question's Yes and No (from Qt's translations), and the edit fields'
// context menus (through the module's table).
TEST_P(TranslatedWindowsTest, QtsOwnTextsSpeakTheLanguageOfTheTranslationFile) {
    const std::map<std::string, std::pair<QString, QString>> yesNo{
        {"de", {QStringLiteral("&Ja"), QStringLiteral("&Nein")}},
        {"zh_CN", {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}},
    };
    // at() throws for a language without a row, so a sample added to the suite at the end needs
    // its Yes and No added to this map too.
    const auto& [yes, no] = yesNo.at(LanguageOf(GetParam()));
    CSearchWindowStandIn searchWindow;
    ASSERT_TRUE(searchWindow.Create());
    CCorvianConfigDialog config(&searchWindow);
    ASSERT_TRUE(config.Create());
    config.ShowWindow(true);

    QString shownYes, shownNo;
    QTimer answer;
    answer.setInterval(10);
    // The click on the cancel button does not return while the question is open, so the answer has
    // to come from this timer, which runs inside the message box's own event loop. It looks every
    // 10 ms and does nothing until a box with both a Yes and a No button is the active modal
    // widget.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->button(QMessageBox::Yes) || !box->button(QMessageBox::No))
            return;
        // Stopped before the click, so no later tick can answer a second time. The captions are
        // copied now because the box may be gone once No is clicked.
        answer.stop();
        shownYes = box->button(QMessageBox::Yes)->text();
        shownNo = box->button(QMessageBox::No)->text();
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    });
    answer.start();
    m_boxes->ShowQuestions(true);
    QTest::mouseClick(config.GetControl<QAbstractButton>(IDCANCEL), Qt::LeftButton);
    m_boxes->ShowQuestions(false);
    // Both strings start empty, so these comparisons also fail if the question never appeared.
    EXPECT_EQ(shownYes.toStdString(), yes.toStdString());
    EXPECT_EQ(shownNo.toStdString(), no.toStdString());
    EXPECT_EQ(config.RebootAnswer(), 2) << "the click's answer";

    // A closed window leaves its pages: a fresh one for the menus.
    CCorvianConfigDialog menus(&searchWindow);
    ASSERT_TRUE(menus.Create());
    CEthernetPage& page = *menus.m_pEthernetPage;
    auto* mac = page.GetControl<CMaskedEdit>(IDC_FULL_MAC);
    auto* port = page.GetControl<CNumEdit2>(IDC_FULL_WEB_PORT);
    ASSERT_TRUE(mac && port);
    // Both calls build a new menu that the caller owns, hence the unique pointers.
    const std::unique_ptr<QMenu> masked(mac->CreateContextMenu());
    const std::unique_ptr<QMenu> standard(port->createStandardContextMenu());
    // Qt's standard menu names no action: Undo, Redo, -, Cut, Copy, Paste,
    // Delete, -, Select All.
    const QList<QAction*> standardActions = standard->actions();
    // The two separators count as actions, which makes nine. The fixed indexes 0, 5 and 8 used
    // below rely on this.
    ASSERT_EQ(standardActions.size(), 9);
    // Drops the shortcut that Qt appends after a tab: "&Undo\tCtrl+Z" becomes "&Undo". A null
    // action yields "(none)", so an action findChild could not find fails the comparison instead
    // of crashing.
    const auto textOf = [](const QAction* action) {
        const std::string text = action ? action->text().toStdString() : "(none)";
        return text.substr(0, text.find('\t'));
    };
    const struct {
        const QAction* action;
        const char* english;
    } items[] = {
        {masked->findChild<QAction*>("edit-cut"), "Cu&t"},
        {masked->findChild<QAction*>("edit-delete"), "Delete"},
        {masked->findChild<QAction*>("select-all"), "Select All"},
        {standardActions[0], "&Undo"},
        {standardActions[5], "&Paste"},
        {standardActions[8], "Select All"},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.english);
        EXPECT_EQ(textOf(item.action), Translated(item.english));
        EXPECT_NE(Translated(item.english), item.english);
    }
    // The module's table decides, not Qt's own translation.
    TheApp().m_translator.RemoveAll();
    // A made-up text that no translation of Qt's could supply. The menu is built anew after the
    // table changes, and index 1 in it is Redo.
    TheApp().m_translator.AddEntry("&Redo", "Redo-from-the-table");
    const std::unique_ptr<QMenu> again(port->createStandardContextMenu());
    EXPECT_EQ(textOf(again->actions().at(1)), "Redo-from-the-table");
}

// Five tests times two files makes ten runs. gtest allows only letters, digits and underscores in
// these suffixes, so the file extension has to go.
INSTANTIATE_TEST_SUITE_P(Samples, TranslatedWindowsTest, ::testing::Values("zh_CN.txt", "de.txt"),
                         [](const ::testing::TestParamInfo<const char*>& sample) {
                             return LanguageOf(sample.param);
                         });

} // namespace
