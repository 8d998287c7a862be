// The two configuration windows and the password page, with a stand-in for
// the search window they talk to.

#include "ui/ConfigWindow.h"
#include "ConfigTestSupport.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/TreeViewCtrl.h"
#include "ui/EthernetPageCompact.h"
#include "ui/EthernetPageFull.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class ConfigWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        // Yes is the standing answer to a question; a test that needs another one calls SetAnswer
        // before the box comes up.
        m_boxes.emplace(MessageBoxResult::Yes);
        ASSERT_TRUE(m_searchWindow.Create());
    }
    void TearDown() override {
        m_window.reset();
        TheApp().m_translator.RemoveAll();
    }

    template <class Window> Window& Open() {
        auto window = std::make_unique<Window>(&m_searchWindow);
        // The reference is taken before the move and stays valid, because moving the unique_ptr
        // does not move the window. A window from an earlier Open is destroyed by the assignment,
        // after the new one has been constructed.
        Window& opened = *window;
        m_window = std::move(window);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(m_window->Create());
        m_window->ShowWindow(true);
        return opened;
    }
    // A click on the tree entry, as the user makes it.
    void ClickEntry(int entry) {
        CTreeViewCtrl* tree = m_window->m_tree;
        // A failing ASSERT leaves just this helper; the calling test runs on with its next line.
        ASSERT_TRUE(tree);
        QTreeWidgetItem* item = tree->topLevelItem(entry);
        ASSERT_TRUE(item);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the tree widget around it.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
    }
    void TypeInto(CDialogBase& page, int id, const char* text) {
        auto* field = page.GetControl<QLineEdit>(id);
        ASSERT_TRUE(field) << id;
        field->setFocus();
        // The keys are added to what the field already holds, so a caller that wants exactly this
        // text starts with an empty field.
        QTest::keyClicks(field, QString::fromUtf8(text));
    }

    CApplicationFirst m_application;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSearchWindowStandIn m_searchWindow;
    std::unique_ptr<CConfigWindow> m_window;
};

} // namespace

TEST_F(ConfigWindowTest, TreeSwitchesThePagesAndTheCaption) {
    Open<CCorvianConfigDialog>();
    CTreeViewCtrl* tree = m_window->m_tree;
    ASSERT_EQ(tree->GetEntryCount(), 2);
    EXPECT_EQ(tree->GetEntryText(0), "Ethernet config");
    EXPECT_EQ(tree->GetEntryText(1), "Set Password");
    // The caption is the general one although the Ethernet page is already on view; a page name
    // replaces it after the first click on an entry.
    EXPECT_EQ(m_window->GetWindowText(), "Config");
    CEthernetPage* ethernet = m_window->m_pEthernetPage.get();
    CPasswordPage* password = m_window->m_pPasswordPage.get();
    ASSERT_TRUE(dynamic_cast<CEthernetPageFull*>(ethernet));
    ASSERT_TRUE(password);
    EXPECT_TRUE(ethernet->isVisible());
    EXPECT_FALSE(password->isVisible());
    // Both pages share the area right of the tree, 60 pixels short of the bottom.
    const QRect area(QPoint(200, 0),
                     QPoint(m_window->rect().right(), m_window->rect().bottom() - 60));
    EXPECT_EQ(ethernet->geometry(), area);
    EXPECT_EQ(password->geometry(), area);

    // An edited value shows whether switching merely hides the page: a page built anew on the way
    // back would have lost the 8090.
    ethernet->SetDlgItemText(IDC_FULL_WEB_PORT, "8090");
    ClickEntry(1);
    EXPECT_EQ(m_window->GetWindowText(), "Set Password");
    EXPECT_EQ(m_window->m_strCurrentPage, "Set Password");
    EXPECT_FALSE(ethernet->isVisible());
    EXPECT_TRUE(password->isVisible());
    ClickEntry(0);
    EXPECT_EQ(m_window->GetWindowText(), "Ethernet config");
    EXPECT_TRUE(ethernet->isVisible());
    EXPECT_FALSE(password->isVisible());
    EXPECT_EQ(ethernet->GetDlgItemText(IDC_FULL_WEB_PORT), "8090") << "values unchanged";
}

TEST_F(ConfigWindowTest, TranslatedPageNamesAreShownAndCompared) {
    // Both entries are added before Open, so that the tree is already filled with the translated
    // names.
    TheApp().m_translator.AddEntry("Ethernet config", "Netzwerk");
    TheApp().m_translator.AddEntry("Set Password", "Passwort setzen");
    Open<CCorvianConfigDialogQ7>();
    CTreeViewCtrl* tree = m_window->m_tree;
    EXPECT_EQ(tree->GetEntryText(0), "Netzwerk");
    EXPECT_EQ(tree->GetEntryText(1), "Passwort setzen");
    ASSERT_TRUE(dynamic_cast<CEthernetPageCompact*>(m_window->m_pEthernetPage.get()));
    // The clicked entry now reads "Passwort setzen", so the page must be found although the
    // English name appears nowhere in the tree.
    ClickEntry(1);
    EXPECT_EQ(m_window->GetWindowText(), "Passwort setzen");
    EXPECT_TRUE(m_window->m_pPasswordPage->isVisible());
    ClickEntry(0);
    EXPECT_TRUE(m_window->m_pEthernetPage->isVisible());
}

TEST_F(ConfigWindowTest, ForwardsNothingWithoutTheEthernetPagesWindow) {
    CCorvianConfigDialog window(&m_searchWindow);
    std::array<uint8_t, 512> buffer{};
    // 7 is a marker: it is no length a request here has, so finding it again shows that the call
    // left the variable alone.
    int length = 7;
    window.GetTransmitBlock(buffer, length);
    window.DeliverReply(ReadReply(EncodeBlock(EthernetParams{})));
    PasswordChange change;
    window.GetPasswordChange(&change);
    EXPECT_EQ(length, 7) << "before the window";
    // The flag of a fresh record is still 0; once the password page exists, the same call sets it
    // to 1.
    EXPECT_EQ(change.flag, 0);

    ASSERT_TRUE(window.Create());
    // The read command makes the page prepare its request, three bytes long, which the window then
    // hands on: length goes from 7 to 3.
    window.m_pEthernetPage->DispatchCommand(IDC_ETH_READ);
    window.GetTransmitBlock(buffer, length);
    EXPECT_EQ(length, 3);
    window.GetPasswordChange(&change);
    EXPECT_EQ(change.flag, 1);

    window.DestroyWindow();
    EXPECT_FALSE(window.m_pEthernetPage) << "the pages go with the window";
    EXPECT_FALSE(window.m_pPasswordPage);
    // The marker is set again because length still holds the 3 of the read request.
    length = 7;
    window.GetTransmitBlock(buffer, length);
    window.DeliverReply(ReadReply(EncodeBlock(EthernetParams{})));
    // Anything the late reply might have posted is run here, so a use of the destroyed pages would
    // show within this test.
    HandlePostedMessages();
    EXPECT_EQ(length, 7) << "after the window";

    // Built again, the window makes new pages.
    ASSERT_TRUE(window.Create());
    EXPECT_TRUE(window.m_pEthernetPage && window.m_pEthernetPage->HasWindow());
}

TEST_F(ConfigWindowTest, ClosingAsksAboutTheRebootAndTellsTheSearchWindow) {
    struct Case {
        MessageBoxResult answer;
        int rebootAnswer;
    } cases[] = {{MessageBoxResult::Yes, 1}, {MessageBoxResult::No, 2}};
    for (const Case& c : cases) {
        m_boxes->Clear();
        m_searchWindow.m_arrivals.clear();
        m_boxes->SetAnswer(c.answer);
        Open<CCorvianConfigDialog>();
        // In the second round the static still held the 1 of the first, so the 0 here also shows
        // that opening a window resets the answer.
        EXPECT_EQ(CCorvianConfigDialog::s_nRebootAnswer, 0) << "until the question is answered";
        // Escape, as the user closes it.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        // The question is asked while the key is being handled, so it is on record before any
        // posted message has run.
        ASSERT_EQ(m_boxes->Count(), 1u);
        const MessageBoxRequest box = m_boxes->Requests()[0];
        EXPECT_EQ(box.text, "Do you want to reboot the system ?");
        EXPECT_EQ(box.caption, "Info");
        EXPECT_EQ(box.icon, MessageBoxIcon::None);
        EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
        EXPECT_EQ(m_window->RebootAnswer(), c.rebootAnswer);
        HandlePostedMessages();
        ASSERT_EQ(m_searchWindow.CountOf(UM_LOGOUT_RESET), 1u);
        const auto& arrival = m_searchWindow.m_arrivals.back();
        EXPECT_EQ(arrival.first, 0u);
        // The message carries the address of a static int and not the answer itself. A pointer to
        // a static stays valid when the posted message arrives after the window has gone.
        EXPECT_EQ(arrival.second,
                  reinterpret_cast<intptr_t>(&CCorvianConfigDialog::s_nRebootAnswer));
        EXPECT_EQ(arrival.pointedAt, c.rebootAnswer);
    }
    // The second family keeps an answer of its own.
    m_boxes->SetAnswer(MessageBoxResult::Yes);
    Open<CCorvianConfigDialogQ7>();
    m_window->DispatchCommand(IDCANCEL);
    EXPECT_EQ(CCorvianConfigDialogQ7::s_nRebootAnswer, 1);
    // The No round left 2 in the first family's static. A static shared by both families would
    // read 1 here, after the Yes given to the second.
    EXPECT_EQ(CCorvianConfigDialog::s_nRebootAnswer, 2);
}

// Only the cancel command ends the window, so that closing always logs out.
TEST_F(ConfigWindowTest, EnterOnTheTreeLeavesTheWindowOpen) {
    Open<CCorvianConfigDialog>();
    CTreeViewCtrl* tree = m_window->m_tree;
    ASSERT_TRUE(tree);
    tree->setFocus();
    // A key the tree does not use travels up to its parent window, where Enter could act as a
    // default button.
    QTest::keyClick(tree, Qt::Key_Return);
    HandlePostedMessages();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_boxes->Count(), 0u);
    EXPECT_EQ(m_searchWindow.CountOf(UM_LOGOUT_RESET), 0u);
    // Escape takes the same way from the same widget and does close the window, so the zero counts
    // above are not due to lost keys.
    QTest::keyClick(tree, Qt::Key_Escape);
    HandlePostedMessages();
    EXPECT_EQ(m_boxes->Count(), 1u) << "the reboot question";
    EXPECT_EQ(m_searchWindow.CountOf(UM_LOGOUT_RESET), 1u);
}

TEST_F(ConfigWindowTest, PasswordPageHandsTheFourTextsToTheSearchWindow) {
    Open<CCorvianConfigDialog>();
    CPasswordPage& page = *m_window->m_pPasswordPage;
    PasswordChange change;
    m_window->GetPasswordChange(&change);
    // The flag is 1 as soon as the page exists, before any button was pressed; it says nothing
    // about whether texts were entered.
    EXPECT_EQ(change.flag, 1);
    EXPECT_TRUE(change.oldName.empty() && change.oldPassword.empty() && change.newName.empty() &&
                change.newPassword.empty());
    EXPECT_EQ(page.GetControl<QLineEdit>(IDC_OLD_PASSWORD)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.GetControl<QLineEdit>(IDC_NEW_NAME)->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(page.IsDlgItemShown(IDCANCEL));

    // The password page starts hidden and is brought forward first, so that clicks and keys go to
    // a visible page.
    ClickEntry(1);
    // Four empty fields go out as four empty texts.
    auto* set = page.GetControl<QAbstractButton>(IDOK);
    ASSERT_TRUE(set);
    QTest::mouseClick(set, Qt::LeftButton);
    HandlePostedMessages();
    ASSERT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 1u);
    EXPECT_EQ(m_searchWindow.m_arrivals.back().second, reinterpret_cast<intptr_t>(&page.m_change));

    TypeInto(page, IDC_OLD_NAME, "admin");
    TypeInto(page, IDC_OLD_PASSWORD, "plant-demo");
    TypeInto(page, IDC_NEW_NAME, "operator");
    TypeInto(page, IDC_NEW_PASSWORD, "n3w");
    // Enter in a field is "Set into PLC" too.
    QTest::keyClick(page.GetDlgItem(IDC_NEW_PASSWORD), Qt::Key_Return);
    HandlePostedMessages();
    // The arrivals were not cleared in between: one from the click with empty fields, one from
    // Enter.
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 2u);
    m_window->GetPasswordChange(&change);
    EXPECT_EQ(change.flag, 1);
    EXPECT_EQ(change.oldName, "admin");
    EXPECT_EQ(change.oldPassword, "plant-demo");
    EXPECT_EQ(change.newName, "operator");
    EXPECT_EQ(change.newPassword, "n3w");
    EXPECT_TRUE(page.isVisible()) << "the page stays open";
    EXPECT_EQ(page.GetDlgItemText(IDC_NEW_NAME), "operator") << "and keeps its fields";
    m_window->GetPasswordChange(nullptr); // changes nothing, and does not fail
}

TEST_F(ConfigWindowTest, PasswordPageSendsGbkAndRefusesWhatGbkLacks) {
    Open<CCorvianConfigDialog>();
    ClickEntry(1);
    CPasswordPage& page = *m_window->m_pPasswordPage;
    // A valid name stands beside the bad one, so the refusal has to come from a single field and
    // still stop the whole record.
    TypeInto(page, IDC_OLD_NAME, "admin");
    page.SetDlgItemText(IDC_NEW_PASSWORD, "密码");
    page.SetDlgItemText(IDC_NEW_NAME, "op\xF0\x9F\x98\x80"); // an emoji: no GBK bytes
    QTest::mouseClick(page.GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 0u) << "nothing is sent";
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
    PasswordChange change;
    m_window->GetPasswordChange(&change);
    // The refused texts did not reach the record: the new name is still empty, not "op" with the
    // rest cut off.
    EXPECT_TRUE(change.newName.empty()) << "the record keeps its last texts";

    page.SetDlgItemText(IDC_NEW_NAME, "operator");
    QTest::mouseClick(page.GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 1u);
    m_window->GetPasswordChange(&change);
    // The two characters take six bytes in UTF-8 and four in GBK, so this comparison fails if the
    // text is passed on unconverted.
    EXPECT_EQ(change.newPassword, "\xC3\xDC\xC2\xEB") << "密码 as GBK bytes";
    EXPECT_EQ(change.newName, "operator");
}

// The refusal names the field, and the character except in a field that
// hides it.
TEST_F(ConfigWindowTest, PasswordPageRefusalShowsNoCharacterOfAPassword) {
    Open<CCorvianConfigDialog>();
    CPasswordPage& page = *m_window->m_pPasswordPage;
    const std::string lacking = "\xF0\x9F\x98\x80"; // an emoji: no GBK bytes
    struct Case {
        int id;
        bool named;
        const char* field;
    } cases[] = {{IDC_OLD_NAME, true, "\"Old name\""},
                 {IDC_OLD_PASSWORD, false, "\"Old password\""},
                 {IDC_NEW_NAME, true, "\"New name\""},
                 {IDC_NEW_PASSWORD, false, "\"New password\""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        m_boxes->Clear();
        for (const Case& other : cases)
            page.SetDlgItemText(other.id, other.id == c.id ? "x" + lacking : "x");
        page.DispatchCommand(IDOK);
        HandlePostedMessages();
        ASSERT_EQ(m_boxes->Count(), 1u);
        const std::string text = m_boxes->Requests()[0].text;
        EXPECT_EQ(text.find(lacking) != std::string::npos, c.named) << text;
        EXPECT_NE(text.find("GBK"), std::string::npos) << text;
        EXPECT_NE(text.find(c.field), std::string::npos) << "the field is named: " << text;
    }
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 0u);
}

// Each of the four fields refuses more than 255 GBK bytes, naming itself by
// its label, in the window's language; nothing is sent.
TEST_F(ConfigWindowTest, PasswordPageRefusesACredentialLongerThan255Bytes) {
    // One label is translated and three are not, so the loop sees the refusal use the label text
    // in either language.
    TheApp().m_translator.AddEntry("New password", "Neues Passwort");
    Open<CCorvianConfigDialog>();
    ClickEntry(1);
    CPasswordPage& page = *m_window->m_pPasswordPage;
    struct Case {
        int id;
        const char* named;
    } cases[] = {{IDC_OLD_NAME, "Old name"},
                 {IDC_OLD_PASSWORD, "Old password"},
                 {IDC_NEW_NAME, "New name"},
                 {IDC_NEW_PASSWORD, "Neues Passwort"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        m_boxes->Clear();
        for (const Case& other : cases)
            page.SetDlgItemText(other.id, "x");
        auto* field = page.GetControl<QLineEdit>(c.id);
        ASSERT_TRUE(field);
        field->setFocus();
        // The new text replaces the "x". Without the selection the field would hold 257 characters
        // instead of 256, one more than the limit.
        field->selectAll();
        // A "y" is one byte in GBK, so 256 of them are one byte too many. Typing them also shows
        // that the field does not silently cut the text at its limit.
        QTest::keyClicks(field, QString(256, 'y'));
        QTest::mouseClick(page.GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
        HandlePostedMessages();
        ASSERT_EQ(m_boxes->Count(), 1u);
        const std::string text = m_boxes->Requests()[0].text;
        EXPECT_TRUE(text.starts_with(std::string(c.named) + ": ")) << text;
        EXPECT_NE(text.find("255 bytes"), std::string::npos) << text;
        // The refusal must not quote the text. A run of four is searched for, since a single "y"
        // could occur in the wording itself.
        EXPECT_EQ(text.find("yyyy"), std::string::npos) << text;
    }
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 0u) << "nothing is sent";
    // The last round left "x" in the other three fields, so shortening this one to exactly 255
    // bytes makes the whole record acceptable.
    page.SetDlgItemText(IDC_NEW_PASSWORD, QString(255, 'y').toStdString());
    page.DispatchCommand(IDOK);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_SET_PASSWORD), 1u) << "255 bytes go";
}

TEST_F(ConfigWindowTest, PasswordPageNeverTranslatesWhatIsTyped) {
    TheApp().m_translator.AddEntry("admin", "Verwalter");
    TheApp().m_translator.AddEntry("Old name", "Alter Name");
    CPasswordPage page(nullptr);
    // The values are set before Create, which fills the fields from them. "admin" is also a
    // translator entry, so a translation applied to all controls would turn it into "Verwalter".
    page.m_strOldName = "admin";
    page.m_strNewName = "admin";
    ASSERT_TRUE(page.Create());
    EXPECT_EQ(page.GetDlgItemText(IDC_OLD_NAME_LABEL), "Alter Name");
    EXPECT_EQ(page.GetDlgItemText(IDC_OLD_NAME), "admin");
    EXPECT_EQ(page.GetDlgItemText(IDC_NEW_NAME), "admin");
}
