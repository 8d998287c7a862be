#pragma once
// "Set Password": the page of both configuration windows that asks for the
// old and new user name and password and hands them, through its window, to
// the search window, which sends them to the logged-in controller.

#include "platform/DialogBase.h"
#include "ui/controls/PasswordChange.h"

#include <array>
#include <string>
#include <utility>

class CPasswordPage : public CDialogBase {
public:
    // configWindow: the configuration window the page lives in; its parent
    // is the search window the change is posted to.
    explicit CPasswordPage(CDialogBase* configWindow);

    // The page's part of GetPasswordChange: the flag and the four texts;
    // nullptr changes nothing.
    void CopyChange(PasswordChange* change) const;

    std::string m_strOldName;
    std::string m_strOldPassword;
    std::string m_strNewName;
    std::string m_strNewPassword;
    // Its address travels in UM_SET_PASSWORD; the page outlives the message.
    PasswordChange m_change;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    // "Set into PLC", also Enter: the page posts and stays open.
    void OnOK() override;
    // The page's Cancel button is never shown and ends nothing.
    void OnCancel() override;

private:
    CDialogBase* SearchWindow() const;
    // The four edit fields and the values they hold, in the record's order.
    std::array<std::pair<int, std::string*>, 4> TypedFields();
};
