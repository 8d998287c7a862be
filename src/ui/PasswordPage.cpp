#include "ui/PasswordPage.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/QtText.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "ui/TypedCredential.h"

#include <QLineEdit>

#include <array>

namespace {

// What the user typed is never replaced by a translation.
constexpr std::array<int, 4> kTypedFields{IDC_OLD_NAME, IDC_OLD_PASSWORD, IDC_NEW_NAME,
                                          IDC_NEW_PASSWORD};

// Each field's label, which names it in a refusal.
constexpr std::array<int, 4> kTypedFieldLabels{IDC_OLD_NAME_LABEL, IDC_OLD_PASSWORD_LABEL,
                                               IDC_NEW_NAME_LABEL, IDC_NEW_PASSWORD_LABEL};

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
    // The texts are taken by OnOK, where taking them can be refused.
    if (!saveAndValidate) {
        for (const auto& [id, bytes] : TypedFields())
            if (auto* edit = GetControl<QLineEdit>(id))
                edit->setText(WireTextToQString(*bytes));
    }
}

std::array<std::pair<int, std::string*>, 4> CPasswordPage::TypedFields() {
    return {{{IDC_OLD_NAME, &m_strOldName},
             {IDC_OLD_PASSWORD, &m_strOldPassword},
             {IDC_NEW_NAME, &m_strNewName},
             {IDC_NEW_PASSWORD, &m_strNewPassword}}};
}

void CPasswordPage::OnOK() {
    // The controller compares bytes in its own code page: a character that
    // has no GBK bytes is refused before anything is sent.
    std::array<std::string, 4> typed;
    const auto fields = TypedFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (!TypedTextAsGbk(*this, fields[i].first, kTypedFieldLabels[i], typed[i]))
            return;
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i].second = std::move(typed[i]);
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
