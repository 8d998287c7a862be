#include "ui/ConfigWindow.h"

#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/TreeViewCtrl.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "ui/EthernetPageCompact.h"
#include "ui/EthernetPageFull.h"

#include <QSignalBlocker>

int CCorvianConfigDialog::s_nRebootAnswer = 0;
int CCorvianConfigDialogQ7::s_nRebootAnswer = 0;

namespace {

constexpr int kPageLeft = 200;
constexpr int kPageBottomMargin = 60;
// The search window subtracts 1 from the answer to get its request parameter, so 1 becomes 0
// (reboot) and 2 becomes 1 (log out). It refuses other values.
constexpr int kAnswerReboot = 1;
constexpr int kAnswerLogout = 2;

} // namespace

CConfigWindow::CConfigWindow(int templateId, CDialogBase* searchWindow, int& rebootAnswer)
    : CBasicDialog(templateId, searchWindow), m_pSearchWindow(searchWindow),
      m_nRebootAnswer(rebootAnswer) {
    m_strPageNames[0] = TheApp().GetString(IDS_ETHERNET_CONFIG);
    m_strPageNames[1] = TheApp().GetString(IDS_SET_PASSWORD);
    BindNotify(IDC_CONFIG_TREE, ControlNotification::SelectionChange,
               [this] { OnTreeSelectionChanged(); });
    // A click needs nothing beyond what the selection change does.
    BindNotify(IDC_CONFIG_TREE, ControlNotification::Click, [] {});
}

CConfigWindow::~CConfigWindow() {
    // The pages go with the window; OnDestroy must run while this part exists.
    DestroyWindow();
    m_pEthernetPage.reset();
    m_pPasswordPage.reset();
}

bool CConfigWindow::OnInitDialog() {
    CBasicDialog::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this);
    // The answer outlives the window, so one left by an earlier window of the same class is
    // cleared here.
    m_nRebootAnswer = 0;
    {
        // The Ethernet page shows first; marking its entry so is no choice of
        // the user's and leaves the caption as it is.
        const QSignalBlocker quiet(m_tree);
        for (const std::string& name : m_strPageNames)
            m_tree->InsertEntry(name);
        m_tree->SelectEntry(0);
    }

    // MakeEthernetPage is virtual, and a call from the base constructor could not reach the
    // derived class's override.
    if (!m_pEthernetPage)
        m_pEthernetPage = MakeEthernetPage();
    if (!m_pPasswordPage)
        m_pPasswordPage = std::make_unique<CPasswordPage>(this);
    m_pEthernetPage->Create();
    m_pPasswordPage->Create();
    m_pEthernetPage->ShowWindow(true);
    m_pPasswordPage->ShowWindow(false);
    PlacePages();
    m_pEthernetPage->SetSearchWindow(m_pSearchWindow);
    m_pEthernetPage->SetAttached(1);
    return true;
}

void CConfigWindow::PlacePages() {
    const QRect client = rect();
    // QRect takes both corners as inclusive: an 800 by 600 client area has right 799 and bottom
    // 599, so the pages span x 200 to 799 and y 0 to 539.
    const QRect area(QPoint(kPageLeft, client.top()),
                     QPoint(client.right(), client.bottom() - kPageBottomMargin));
    m_pEthernetPage->setGeometry(area);
    m_pPasswordPage->setGeometry(area);
}

void CConfigWindow::DoDataExchange(bool saveAndValidate) {
    CBasicDialog::DoDataExchange(saveAndValidate);
    ExchangeControl(IDC_CONFIG_TREE, m_tree);
}

void CConfigWindow::OnTreeSelectionChanged() {
    UpdateData(true);
    m_strCurrentPage = m_tree->GetEntryText(m_tree->GetSelectedEntry());
    SetWindowText(m_strCurrentPage);
    // Pages are told apart by their text, so the two names must differ. A text that matches
    // neither changes the caption but leaves both pages as they were.
    if (m_strCurrentPage == m_strPageNames[0]) {
        m_pEthernetPage->ShowWindow(true);
        m_pPasswordPage->ShowWindow(false);
    } else if (m_strCurrentPage == m_strPageNames[1]) {
        m_pEthernetPage->ShowWindow(false);
        m_pPasswordPage->ShowWindow(true);
    }
    UpdateData(false);
}

void CConfigWindow::OnCancel() {
    const MessageBoxResult answer =
        MessageBox(TheApp().GetStringOr(IDS_REBOOT_QUESTION, "Do you want to reboot the system ?"),
                   "Info", MessageBoxIcon::None, MessageBoxButtons::YesNo);
    // Whatever is not Yes counts as a log-out; no answer keeps the window open.
    m_nRebootAnswer = answer == MessageBoxResult::Yes ? kAnswerReboot : kAnswerLogout;
    if (m_pSearchWindow)
        m_pSearchWindow->PostMessage(UM_LOGOUT_RESET, 0,
                                     reinterpret_cast<intptr_t>(&m_nRebootAnswer));
    EndDialog(IDCANCEL);
}

void CConfigWindow::OnDestroy() {
    if (m_pEthernetPage) {
        m_pEthernetPage->DestroyWindow();
        m_pEthernetPage.reset();
    }
    if (m_pPasswordPage) {
        m_pPasswordPage->DestroyWindow();
        m_pPasswordPage.reset();
    }
    m_tree = nullptr;
    CBasicDialog::OnDestroy();
}

void CConfigWindow::DeliverReply(std::span<const uint8_t> reply) {
    if (EthernetPageReady())
        m_pEthernetPage->DeliverReply(reply);
}

// Without a ready page the length stays as the caller set it. OnTransmit starts it at 0 and sends
// nothing when it comes back so.
void CConfigWindow::GetTransmitBlock(std::span<uint8_t> buffer, int& length) {
    if (EthernetPageReady())
        m_pEthernetPage->GetTransmitBlock(buffer, length);
}

// With no password page window the record is left untouched, and OnSetPassword goes on only if its
// flag is 1.
void CConfigWindow::GetPasswordChange(PasswordChange* change) {
    if (m_pPasswordPage && m_pPasswordPage->HasWindow())
        m_pPasswordPage->CopyChange(change);
}

void CConfigWindow::DeliverPageError() {
    if (EthernetPageReady())
        m_pEthernetPage->DeliverError();
}

void CConfigWindow::PageRequestSent(uint64_t id) {
    if (EthernetPageReady())
        m_pEthernetPage->RequestSent(id);
}

void CConfigWindow::DeliverPageAnswer(std::span<const uint8_t> reply, uint64_t id, bool late) {
    if (EthernetPageReady())
        m_pEthernetPage->DeliverAnswer(reply, id, late);
}

void CConfigWindow::PageRequestFailed(uint64_t id, bool tell) {
    if (EthernetPageReady())
        m_pEthernetPage->RequestFailed(id, tell);
}

void CConfigWindow::PageRequestTimedOut(uint64_t id) {
    if (EthernetPageReady())
        m_pEthernetPage->RequestTimedOut(id);
}

// Each family hands the base its own static, so one family's answer never overwrites the other's.
CCorvianConfigDialog::CCorvianConfigDialog(CDialogBase* searchWindow)
    : CConfigWindow(IDD_CONFIG, searchWindow, s_nRebootAnswer) {}

std::unique_ptr<CEthernetPage> CCorvianConfigDialog::MakeEthernetPage() {
    return std::make_unique<CEthernetPageFull>(this);
}

CCorvianConfigDialogQ7::CCorvianConfigDialogQ7(CDialogBase* searchWindow)
    : CConfigWindow(IDD_CONFIG_Q7, searchWindow, s_nRebootAnswer) {}

std::unique_ptr<CEthernetPage> CCorvianConfigDialogQ7::MakeEthernetPage() {
    return std::make_unique<CEthernetPageCompact>(this);
}
