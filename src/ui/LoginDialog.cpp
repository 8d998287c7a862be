#include "ui/LoginDialog.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"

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
    ExchangeText(saveAndValidate, IDC_LOGIN_USER, m_strUser);
    ExchangeText(saveAndValidate, IDC_LOGIN_PASSWORD, m_strPassword);
}

void CLoginDialog::OnOK() {
    UpdateData(true);
    Answer(kAnswerOk);
}

void CLoginDialog::OnCancel() { Answer(kAnswerCancel); }

void CLoginDialog::Answer(int answer) {
    g_nLoginAnswer = answer;
    if (m_pSearchWindow)
        m_pSearchWindow->PostMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&g_nLoginAnswer));
    EndDialog(answer == kAnswerOk ? IDOK : IDCANCEL);
}
