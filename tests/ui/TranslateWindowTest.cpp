// The translation walk on real windows: controls 0 to 10000 by ID, then the
// caption; excluded fields and higher IDs keep their texts.

#include "UiTest.h"

#include "i18n/Translator.h"
#include "platform/DialogBase.h"
#include "res/DialogTemplates.h"

#include <array>

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with just these seven
// entries and nothing carries over between tests.
class TranslateWindowTest : public CUiTest {
protected:
    TranslateWindowTest() {
        // Keys are whole control texts, punctuation included: the colon belongs to the key just as
        // it does to the label's text.
        m_translator.AddEntry("Username:", "用户名:");
        m_translator.AddEntry("Index", "Nummer");
        m_translator.AddEntry("Login", "登录");
        m_translator.AddEntry("Enable", "启用");
        m_translator.AddEntry("Local", "本地");
        m_translator.AddEntry("Default Gateway", "默认网关");
        // This entry matches what the password page test types into its fields, so that test can
        // only pass if the exclusion list is honoured.
        m_translator.AddEntry("admin", "管理员");
    }
    CTranslator m_translator;
};

TEST_F(TranslateWindowTest, ControlsByIdThenCaptionExcludedAndHigherIdsKept) {
    // IDs 10000 and 10001 carry the same translatable text, so only the ID can make their results
    // differ. They sit on either side of the walk's upper limit.
    static constexpr std::array controls{
        DialogControl{7000, ControlKind::Label, "Username:", {5, 5, 50, 8}},
        DialogControl{10001, ControlKind::Label, "Index", {5, 20, 50, 8}},
        DialogControl{10000, ControlKind::Label, "Index", {5, 35, 50, 8}},
        DialogControl{1440, ControlKind::Edit, "", {60, 5, 60, 12}, ControlStyle::kBorder},
        DialogControl{1441, ControlKind::Edit, "", {60, 20, 60, 12}, ControlStyle::kBorder},
        DialogControl{-1, ControlKind::Label, "Index", {60, 35, 50, 8}},
    };
    static constexpr DialogTemplate kTemplate{
        9100, "Login", 130, 50, "MS Sans Serif", 8, DialogStyle::Popup, controls};
    CDialogBase window(kTemplate);
    ASSERT_TRUE(window.Create());
    // Both edit fields get the same text, leaving the exclusion list as the only reason for 1440
    // and 1441 to end up different.
    window.SetDlgItemText(1440, "Index");
    window.SetDlgItemText(1441, "Index");
    const int excluded[] = {1440};
    m_translator.TranslateWindow(window, excluded);
    EXPECT_EQ(window.GetDlgItemText(7000), "用户名:");
    EXPECT_EQ(window.GetDlgItemText(10000), "Nummer");
    EXPECT_EQ(window.GetDlgItemText(10001), "Index");
    EXPECT_EQ(window.GetDlgItemText(1440), "Index") << "excluded";
    EXPECT_EQ(window.GetDlgItemText(1441), "Nummer") << "edit fields are looked up too";
    // The ID -1 lies below the walk's first ID, 0, so the label keeps its text although "Index"
    // has an entry.
    EXPECT_EQ(window.GetDlgItemText(-1), "Index") << "unnamed labels are never translated";
    EXPECT_EQ(window.GetWindowText(), "登录");
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("登录"));
}

TEST_F(TranslateWindowTest, PasswordPageKeepsWhatTheUserTyped) {
    CDialogBase page(IDD_SET_PASSWORD);
    ASSERT_TRUE(page.Create());
    for (int id : {IDC_OLD_NAME, IDC_OLD_PASSWORD, IDC_NEW_NAME, IDC_NEW_PASSWORD}) {
        page.SetDlgItemText(id, "admin");
    }
    const int excluded[] = {IDC_OLD_NAME, IDC_OLD_PASSWORD, IDC_NEW_NAME, IDC_NEW_PASSWORD};
    m_translator.TranslateWindow(page, excluded);
    for (int id : excluded) {
        EXPECT_EQ(page.GetDlgItemText(id), "admin") << id;
    }
}

// Every kind of control of a page takes its translation: groups, check
// boxes, labels; a field above 10000 does not.
TEST_F(TranslateWindowTest, EveryKindOfControlOnAPage) {
    CDialogBase page(IDD_ETHERNET_FULL);
    ASSERT_TRUE(page.Create());
    // The same text goes into a field on each side of the limit, before the walk runs: 10007 must
    // keep it, 1040 must turn into "Nummer".
    page.SetDlgItemText(kFullTargetPortIds[2], "Index"); // ID 10007
    page.SetDlgItemText(kFullTargetPortIds[0], "Index"); // ID 1040
    m_translator.TranslateWindow(page);
    EXPECT_EQ(page.GetDlgItemText(IDC_FULL_LOCAL_GROUP), "本地");
    EXPECT_EQ(page.GetDlgItemText(IDC_ETH_DHCP), "启用");
    // The entry "Enable" does not apply inside a longer text, so the numbered check box stays as
    // it was.
    EXPECT_EQ(page.GetDlgItemText(kFullTargetEnableIds[0]), "1. Enable");
    EXPECT_EQ(page.GetDlgItemText(IDC_FULL_GATEWAY_LABEL), "默认网关");
    EXPECT_EQ(page.GetDlgItemText(kFullTargetPortIds[2]), "Index");
    EXPECT_EQ(page.GetDlgItemText(kFullTargetPortIds[0]), "Nummer");
    EXPECT_EQ(page.GetWindowText(), "");
}

} // namespace
