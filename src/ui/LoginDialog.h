#pragma once
// "Login": asks for the user name and password of the device to log in to.
// Modeless; OK and Cancel hide it and post UM_LOGIN to the search window,
// which holds it until the login has been sent.

#include "platform/DialogBase.h"

#include <string>

// The dialog's answer, 1 OK or 2 Cancel. Its address travels in the posted
// message, so it outlives the dialog.
extern int g_nLoginAnswer;

class CLoginDialog : public CDialogBase {
public:
    explicit CLoginDialog(CDialogBase* searchWindow);

    // As the controller takes them: GBK bytes.
    std::string m_strUser;
    std::string m_strPassword;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void Answer(int answer);
    void SetWireText(int id, const std::string& bytes);

    CDialogBase* m_pSearchWindow;
};
