#include "ui/PasswordPage.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"

#include <array>

namespace {

// What the user typed is never replaced by a translation.
constexpr std::array<int, 4> kTypedFields{IDC_OLD_NAME, IDC_OLD_PASSWORD, IDC_NEW_NAME,
                                          IDC_NEW_PASSWORD};

} // namespace

CPasswordPage::CPasswordPage(CDialogBase* configWindow)
    : CDialogBase(IDD_SET_PASSWORD, configWindow) {
    m_change.flag = 1;
}

bool CPasswordPage::OnInitDialog() {
    CDialogBase::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this, kTypedFields);
    m_change = PasswordChange{};
    m_change.flag = 1;
    return true;
}

void CPasswordPage::DoDataExchange(bool saveAndValidate) {
    CDialogBase::DoDataExchange(saveAndValidate);
    ExchangeText(saveAndValidate, IDC_OLD_NAME, m_strOldName);
    ExchangeText(saveAndValidate, IDC_OLD_PASSWORD, m_strOldPassword);
    ExchangeText(saveAndValidate, IDC_NEW_NAME, m_strNewName);
    ExchangeText(saveAndValidate, IDC_NEW_PASSWORD, m_strNewPassword);
}

void CPasswordPage::OnOK() {
    UpdateData(true);
    m_change.flag = 1;
    m_change.oldName = m_strOldName;
    m_change.oldPassword = m_strOldPassword;
    m_change.newName = m_strNewName;
    m_change.newPassword = m_strNewPassword;
    if (CDialogBase* searchWindow = SearchWindow())
        searchWindow->PostMessage(UM_SET_PASSWORD, 0, reinterpret_cast<intptr_t>(&m_change));
}

void CPasswordPage::OnCancel() {}

void CPasswordPage::CopyChange(PasswordChange* change) const {
    if (change)
        *change = m_change;
}

CDialogBase* CPasswordPage::SearchWindow() const {
    QWidget* configWindow = parentWidget();
    return configWindow ? dynamic_cast<CDialogBase*>(configWindow->parentWidget()) : nullptr;
}
