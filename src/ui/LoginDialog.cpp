/*
 * Asks for a user name and password and tells the search window how the dialog ended. OnOK stores
 * both texts in the members only when both convert; OnCancel leaves the members alone. Either way
 * Answer records the result, posts UM_LOGIN and closes the dialog.
 */
#include "ui/LoginDialog.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/QtText.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "ui/TypedCredential.h"

#include <QLineEdit>

// Has static storage because its address is posted and may be read after the dialog is gone; the
// next answer overwrites it.
int g_nLoginAnswer = 0;

namespace {
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
} // namespace

CLoginDialog::CLoginDialog(CDialogBase* searchWindow)
    : CDialogBase(IDD_LOGIN, searchWindow), m_pSearchWindow(searchWindow) {}

bool CLoginDialog::OnInitDialog() {
    CDialogBase::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this);
    return true;
}

void CLoginDialog::DoDataExchange(bool saveAndValidate) {
    CDialogBase::DoDataExchange(saveAndValidate);
    // The texts are taken by OnOK, where taking them can be refused.
    if (!saveAndValidate) {
        SetWireText(IDC_LOGIN_USER, m_strUser);
        SetWireText(IDC_LOGIN_PASSWORD, m_strPassword);
    }
}

void CLoginDialog::OnOK() {
    // Collected in locals first, so a refused password does not leave a new user name beside the
    // old password.
    std::string user, password;
    if (!TypedTextAsGbk(*this, IDC_LOGIN_USER, IDC_LOGIN_USER_LABEL, user) ||
        !TypedTextAsGbk(*this, IDC_LOGIN_PASSWORD, IDC_LOGIN_PASSWORD_LABEL, password))
        return; // the dialog stays for another try
    m_strUser = std::move(user);
    m_strPassword = std::move(password);
    Answer(kAnswerOk);
}

void CLoginDialog::SetWireText(int id, const std::string& bytes) {
    if (auto* edit = GetControl<QLineEdit>(id))
        edit->setText(WireTextToQString(bytes));
}

void CLoginDialog::OnCancel() {
    Answer(kAnswerCancel);
}

void CLoginDialog::Answer(int answer) {
    g_nLoginAnswer = answer;
    if (m_pSearchWindow)
        m_pSearchWindow->PostMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&g_nLoginAnswer));
    EndDialog(answer == kAnswerOk ? IDOK : IDCANCEL);
}
