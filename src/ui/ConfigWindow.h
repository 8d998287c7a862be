#pragma once
// "Config": the window a successful login opens, with a tree of two pages,
// the Ethernet page of the controller's model family and the password page.
// It is the search window's partner for the logged-in controller: replies,
// page requests and the password change pass through it to the page
// concerned. Closing it asks whether the controller is to be rebooted and
// tells the search window.
//
// The two model families differ only in the template and the Ethernet page:
// CCorvianConfigDialog and CCorvianConfigDialogQ7 below.

#include "ui/EthernetPage.h"
#include "ui/PasswordPage.h"
#include "ui/controls/BasicDialog.h"

#include <array>
#include <memory>
#include <string>

class CTreeViewCtrl;

class CConfigWindow : public CBasicDialog {
public:
    // rebootAnswer: the class's answer with static storage, since its address
    // travels in UM_LOGOUT_RESET.
    CConfigWindow(int templateId, CDialogBase* searchWindow, int& rebootAnswer);
    ~CConfigWindow() override;

    void DeliverReply(std::span<const uint8_t> reply) override;
    void GetTransmitBlock(std::span<uint8_t> buffer, int& length) override;
    void GetPasswordChange(PasswordChange* change) override;
    void DeliverPageError() override;

    // The exchange of the Ethernet page with the controller, request by
    // request. id: the request's in the search window's reply matcher.
    // The page request just fetched went out as id; 0: nothing was sent.
    void PageRequestSent(uint64_t id);
    // The answer to request id; late: it came after the request timed out.
    void DeliverPageAnswer(std::span<const uint8_t> reply, uint64_t id, bool late);
    // Request id was answered with no page data; tell: the page shows its
    // communication error (not when the search window says more itself).
    void PageRequestFailed(uint64_t id, bool tell = true);
    void PageRequestTimedOut(uint64_t id);

    // 0 until the reboot question has been answered, then 1 Yes or 2 No.
    int RebootAnswer() const { return m_nRebootAnswer; }

    CTreeViewCtrl* m_tree = nullptr;
    std::array<std::string, 2> m_strPageNames;
    std::unique_ptr<CEthernetPage> m_pEthernetPage;
    std::unique_ptr<CPasswordPage> m_pPasswordPage;
    std::string m_strCurrentPage;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(bool saveAndValidate) override;
    void OnCancel() override;
    // Enter with the tree focused: the window has no OK command, and ending
    // its run here would skip the log-out that closing sends.
    void OnOK() override {}
    void OnDestroy() override;

    // The Ethernet page of the window's model family.
    virtual std::unique_ptr<CEthernetPage> MakeEthernetPage() = 0;

private:
    void OnTreeSelectionChanged();
    void PlacePages();
    bool EthernetPageReady() const { return m_pEthernetPage && m_pEthernetPage->HasWindow(); }

    CDialogBase* m_pSearchWindow;
    int& m_nRebootAnswer;
};

// First model family: the full parameter block.
class CCorvianConfigDialog final : public CConfigWindow {
public:
    explicit CCorvianConfigDialog(CDialogBase* searchWindow);
    static int s_nRebootAnswer;

protected:
    std::unique_ptr<CEthernetPage> MakeEthernetPage() override;
};

// Second model family: the compact parameter block.
class CCorvianConfigDialogQ7 final : public CConfigWindow {
public:
    explicit CCorvianConfigDialogQ7(CDialogBase* searchWindow);
    static int s_nRebootAnswer;

protected:
    std::unique_ptr<CEthernetPage> MakeEthernetPage() override;
};
