#include "ui/LoginDialog.h"
#include "platform/Application.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "util/MessageBoxRecorder.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Stands in for the search window: keeps every UM_LOGIN with the answer it
// pointed at when it arrived.
class CLoginReceiver : public CDialogBase {
public:
    // Borrows the login dialog's own template, though no test touches the controls: this window
    // only has to receive messages.
    CLoginReceiver() : CDialogBase(IDD_LOGIN) {}

    // Keeps the pointer and the value read through it apart, so a test can check both where the
    // answer lives and what it was on arrival.
    struct Arrival {
        intptr_t second;
        int answer;
    };
    std::vector<Arrival> m_arrivals;

protected:
    // Swallows UM_LOGIN and passes other messages on, so the window otherwise behaves as its base
    // class does.
    intptr_t OnMessage(unsigned message, uintptr_t first, intptr_t second,
                       CMessagePayload* payload) override {
        if (message != UM_LOGIN)
            return CDialogBase::OnMessage(message, first, second, payload);
        // Reads the integer now, not when the test looks: it is a global that the next
        // confirmation may overwrite. The second parameter must therefore point at a live int.
        m_arrivals.push_back({second, *reinterpret_cast<const int*>(second)});
        return 0;
    }
};

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(m_receiver.emplace().Create());
        // The receiver must exist already, since its address goes into the dialog's constructor.
        ASSERT_TRUE(m_login.emplace(&*m_receiver).Create());
        m_login->ShowWindow(true);
    }
    // The dialog goes first: it holds the receiver.
    void TearDown() override {
        m_login.reset();
        m_receiver.reset();
    }

    // The answer of the one UM_LOGIN that arrives once events are handled.
    int Arrived() {
        // UM_LOGIN is posted, so nothing has arrived until the event loop has had a turn.
        QCoreApplication::processEvents();
        std::vector<CLoginReceiver::Arrival>& arrivals = m_receiver->m_arrivals;
        // A non-fatal check, because ASSERT macros cannot be used in a function that returns a
        // value. With no arrival the function returns 0, which matches neither the 1 of OK nor the
        // 2 of Cancel.
        EXPECT_EQ(arrivals.size(), 1u);
        if (arrivals.empty())
            return 0;
        const CLoginReceiver::Arrival arrival = arrivals.back();
        EXPECT_EQ(arrival.second, reinterpret_cast<intptr_t>(&g_nLoginAnswer));
        // Emptied so that the next call in the same test again finds exactly one arrival.
        arrivals.clear();
        return arrival.answer;
    }

    std::optional<CLoginReceiver> m_receiver;
    std::optional<CLoginDialog> m_login;
};

} // namespace

// Escape takes the cancel path: the answer is 2, and the typed user name stays in its control
// without being copied to the member.
TEST_F(LoginDialogTest, CancelPostsTwoAndTakesNoText) {
    m_login->SetDlgItemText(IDC_LOGIN_USER, "admin");
    QTest::keyClick(&*m_login, Qt::Key_Escape);
    EXPECT_EQ(Arrived(), 2);
    EXPECT_FALSE(m_login->isVisible()) << "hidden, not destroyed";
    EXPECT_TRUE(m_login->HasWindow());
    EXPECT_TRUE(m_login->m_strUser.empty());
}

TEST_F(LoginDialogTest, OkTakesBothTextsAndPostsOne) {
    m_login->SetDlgItemText(IDC_LOGIN_USER, "admin");
    m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "s3cret");
    // Return inside the password field has to act as the OK button, without the button being
    // clicked.
    QTest::keyClick(m_login->GetDlgItem(IDC_LOGIN_PASSWORD), Qt::Key_Return);
    EXPECT_EQ(Arrived(), 1);
    EXPECT_EQ(m_login->m_strUser, "admin");
    EXPECT_EQ(m_login->m_strPassword, "s3cret");
    EXPECT_FALSE(m_login->isVisible());

    // Shown again and confirmed with both fields empty: two empty texts.
    m_login->ShowWindow(true);
    m_login->SetDlgItemText(IDC_LOGIN_USER, "");
    m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "");
    // Sends the OK command directly. The members still hold the first pair, so finding them empty
    // shows that they were overwritten.
    m_login->DispatchCommand(IDOK);
    EXPECT_EQ(Arrived(), 1);
    EXPECT_TRUE(m_login->m_strUser.empty());
    EXPECT_TRUE(m_login->m_strPassword.empty());
}

// Typed credentials go to the controller in its code page, GBK.
TEST_F(LoginDialogTest, TypedTextsAreTakenAsGbk) {
    // The password is six bytes in UTF-8 but must arrive as four: C3 DC for the first character
    // and C2 EB for the second.
    m_login->SetDlgItemText(IDC_LOGIN_USER, "admin");
    m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "密码");
    m_login->DispatchCommand(IDOK);
    EXPECT_EQ(Arrived(), 1);
    EXPECT_EQ(m_login->m_strUser, "admin") << "ASCII is unchanged";
    EXPECT_EQ(m_login->m_strPassword, "\xC3\xDC\xC2\xEB");
}

TEST_F(LoginDialogTest, ACharacterGbkLacksIsRefusedBeforeAnythingIsPosted) {
    CMessageBoxRecorder boxes;
    m_login->SetDlgItemText(IDC_LOGIN_USER, "admin");
    m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "pw\xF0\x9F\x98\x80");
    m_login->DispatchCommand(IDOK);
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_receiver->m_arrivals.empty()) << "no UM_LOGIN";
    EXPECT_TRUE(m_login->isVisible()) << "the dialog stays for another try";
    EXPECT_TRUE(m_login->m_strPassword.empty());
    ASSERT_EQ(boxes.Count(), 1u);
    const MessageBoxRequest box = boxes.Requests()[0];
    EXPECT_EQ(box.text.find("\xF0\x9F\x98\x80"), std::string::npos)
        << "no character of a password is shown: " << box.text;
    EXPECT_NE(box.text.find("GBK"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("\"Password\""), std::string::npos) << "names the field: " << box.text;
    EXPECT_EQ(box.caption, "ERR");
    EXPECT_EQ(box.icon, MessageBoxIcon::Error);

    m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "pw");
    m_login->DispatchCommand(IDOK);
    EXPECT_EQ(Arrived(), 1);
    EXPECT_EQ(m_login->m_strPassword, "pw");
}

// A text's length byte holds at most 255: a longer credential would reach the
// controller as another text. It is refused, naming its field, and nothing
// is posted; 255 bytes still go. GBK bytes count, not characters.
TEST_F(LoginDialogTest, ACredentialLongerThan255GbkBytesIsRefusedNamingItsField) {
    CMessageBoxRecorder boxes;
    struct Case {
        const char* what;
        int id;
        QString typed;
        const char* named; // empty: taken
    } cases[] = {
        {"256 ASCII bytes", IDC_LOGIN_USER, QString(256, 'u'), "Username"},
        {"128 Chinese characters, 256 GBK bytes", IDC_LOGIN_PASSWORD, QString(128, QChar(0x5BC6)),
         "Password"},
        {"255 bytes", IDC_LOGIN_USER, QString(255, 'u'), ""},
    };
    // Both fields are refilled with short valid texts each round, so only the field under test can
    // cause a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        m_login->ShowWindow(true);
        m_login->SetDlgItemText(IDC_LOGIN_USER, "admin");
        m_login->SetDlgItemText(IDC_LOGIN_PASSWORD, "pw");
        auto* field = m_login->GetControl<QLineEdit>(c.id);
        ASSERT_TRUE(field);
        field->setFocus();
        // The typed characters replace the selected text; otherwise they would be added to "admin"
        // or "pw" and the lengths would be wrong.
        field->selectAll();
        for (const QChar character : c.typed) // keyClicks takes ASCII only
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        // Proves that the field itself cut nothing off. Were it to stop at 255 characters, the
        // 256-byte case would never reach the length check.
        ASSERT_EQ(field->text(), c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        if (*c.named == '\0') {
            EXPECT_EQ(Arrived(), 1);
            EXPECT_EQ(boxes.Count(), 0u);
            continue;
        }
        EXPECT_TRUE(m_receiver->m_arrivals.empty()) << "no UM_LOGIN";
        EXPECT_TRUE(m_login->isVisible()) << "the dialog stays for another try";
        ASSERT_EQ(boxes.Count(), 1u);
        const MessageBoxRequest box = boxes.Requests()[0];
        EXPECT_TRUE(box.text.starts_with(std::string(c.named) + ": "))
            << "names the field: " << box.text;
        EXPECT_NE(box.text.find("255 bytes"), std::string::npos) << box.text;
        EXPECT_EQ(box.text.find("uuuu"), std::string::npos) << "no typed text in it";
        EXPECT_EQ(box.caption, "ERR");
        EXPECT_EQ(box.icon, MessageBoxIcon::Error);
    }
}
