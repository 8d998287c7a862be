// The device operations of the search window, asked for by posted messages.
// Each builds its request for the selected row's controller, logs it and
// sends it to every controller; the replies come back through OnRecvData.

#include "config/EthernetParams.h"
#include "module/CorvianApp.h"
#include "platform/ListViewCtrl.h"
#include "platform/QtText.h"
#include "protocol/DeviceManager.h"
#include "protocol/LogText.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/ConfigWindow.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/BasicDialog.h"
#include "util/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr int kLoginAnswerOk = 1;
constexpr int kTransmitWrite = 1;
constexpr int kTransmitRead = 2;
constexpr int kChoiceReboot = 1;
constexpr int kChoiceLogout = 2;
// The largest datagram a controller takes. A login (a CPU ID of up to 100
// bytes, two credentials of up to 255 bytes each: 621 bytes and the
// envelope) always fits; a password change carries four credentials and
// can be longer (up to 1132 bytes): one that does not fit is refused with a
// message before anything is sent. The window refuses a credential of more
// than 255 bytes, whose length byte would wrap.
constexpr size_t kRequestBufferSize = 1024;
constexpr size_t kTransmitBufferSize = 512;

using RequestBuffer = std::array<uint8_t, kRequestBufferSize>;

// The frame wrapped into the envelope buffer; its length, or -1.
int WrapInto(const CDeviceManager& manager, std::span<const uint8_t> frame, int frameLength,
             std::span<uint8_t> envelope) {
    if (frameLength < 0)
        return -1;
    return manager.Wrap(frame.first(static_cast<size_t>(frameLength)), envelope);
}

} // namespace

bool CCorvianDialog::Broadcast(std::span<const uint8_t> envelope, const char* errorFormat,
                               const char* file, int line) {
    if (m_socket.SendTo(kSearchAddress, kSearchPort, envelope) >= 0)
        return true;
    const int error = errno;
    if (line != 0)
        LogMessageAt(file, line, errorFormat, error);
    else
        LogMessage(errorFormat, error);
    return false;
}

void CCorvianDialog::ShowRequestTooLong(const CDialogBase* owner) {
    // The user asked for it: a log line alone would leave them waiting.
    const std::string text = TheApp().GetStringOr(
        IDS_REQUEST_TOO_LONG,
        "The request is too long for one datagram to the controller. Nothing was sent.");
    const CDialogBase& shownBy = owner && owner->HasWindow() ? *owner : *this;
    shownBy.MessageBox(text, "ERR", MessageBoxIcon::Error);
}

int CCorvianDialog::OnLogin(const int* answer) {
    if (!answer || *answer != kLoginAnswerOk)
        return -1;
    if (IsLoginUnderWay()) {
        // The first login's answer may still open its window: this one waits.
        LogMessage("UM_LOGIN: a login to %s is still under way, the user is asked to wait\n",
                   m_strLoginController.c_str());
        MessageBox(FormatWithText(TheApp().GetStringOr(
                                      IDS_LOGIN_UNDER_WAY,
                                      "A login to %s is under way. Please wait for its answer."),
                                  m_strLoginController),
                   "Info", MessageBoxIcon::Information);
        return -1;
    }
    const int row = SelectedRow();
    if (row < 0) {
        ShowText(IDS_SELECT_DEVICE_LOGIN, "");
        return -2;
    }
    auto* entry = reinterpret_cast<CModelInfoObj*>(m_listDevices->GetItemData(row));
    m_lists.SelectDeviceEntry(m_lists.FindDeviceEntry(entry));

    const CDeviceManager manager(m_nTransaction, SelectedCpuId());
    RequestBuffer frame{}, envelope{};
    const std::string user = m_pLoginDialog ? m_pLoginDialog->m_strUser : std::string();
    const std::string password = m_pLoginDialog ? m_pLoginDialog->m_strPassword : std::string();
    const int length =
        WrapInto(manager, frame, manager.GenLoginData(user, password, frame), envelope);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        if (!SelectedCpuId().empty()) // a target it can name: only the length is left
            ShowRequestTooLong(m_pLoginDialog.get());
        return -1;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    LogMessage("登录到设备: %s\n", RequestLogText(request).c_str());
    m_bLoginErrorShown = 0;

    // Whether anything is sent is decided here, at the first pass: three
    // sends a second apart, or none.
    if (m_bLoggedIn) {
        m_pLoginDialog.reset();
        return 0;
    }
    m_loginRequest.assign(request.begin(), request.end());
    m_nLoginPassesSent = 0;
    m_bLoginPending = true;
    m_replyMatcher.WithdrawKind(CReplyMatcher::Kind::Login);
    m_loginRequestId = 0;
    m_strLoginController = SelectedControllerName();
    SendLoginPass();
    SetTimer(kLoginTimerId, kLoginPauseMs);
    return 0;
}

void CCorvianDialog::SendLoginPass() {
    Broadcast(m_loginRequest, "sendto error!, error code is %d\n");
    ++m_nLoginPassesSent;
    // One request however many passes: it waits until the time-out after
    // the last.
    if (m_loginRequestId == 0 ||
        !m_replyMatcher.Resent(m_loginRequestId, CReplyMatcher::Clock::now()))
        m_loginRequestId = NoteSent(CReplyMatcher::Kind::Login);
    else
        ArmReplyTimer();
}

bool CCorvianDialog::IsLoginUnderWay() const {
    return m_bLoginPending ||
           (m_loginRequestId != 0 && m_replyMatcher.IsUnanswered(m_loginRequestId) &&
            m_replyMatcher.IsWaiting(CReplyMatcher::Kind::Login, CReplyMatcher::Clock::now()));
}

std::string CCorvianDialog::SelectedControllerName() const {
    const int row = SelectedRow();
    if (row < 0)
        return std::string();
    const std::string address = m_listDevices->GetItemText(row, 2);
    return m_listDevices->GetItemText(row, 4) + (address.empty() ? "" : " (" + address + ")");
}

CReplyMatcher::RequestId CCorvianDialog::NoteSent(CReplyMatcher::Kind kind, uint16_t pageCommand) {
    const CReplyMatcher::RequestId id =
        m_replyMatcher.Sent({kind, SelectedCpuId(), pageCommand}, CReplyMatcher::Clock::now());
    ArmReplyTimer();
    return id;
}

void CCorvianDialog::ArmReplyTimer() {
    const std::optional<CReplyMatcher::Clock::time_point> next = m_replyMatcher.NextDeadline();
    if (!next) {
        KillTimer(kReplyTimerId);
        return;
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*next - CReplyMatcher::Clock::now());
    // Fires just past the deadline, which the matcher counts as still within.
    SetTimer(kReplyTimerId, static_cast<int>(std::max<int64_t>(wait.count(), 0)) + 1);
}

void CCorvianDialog::OnReplyTimeout() {
    KillTimer(kReplyTimerId);
    for (const CReplyMatcher::Expired& expired :
         m_replyMatcher.Expire(CReplyMatcher::Clock::now())) {
        LogMessage("%s: no reply within %d ms\n", CReplyMatcher::KindName(expired.kind),
                   static_cast<int>(m_replyMatcher.Timeout().count()));
        switch (expired.kind) {
        case CReplyMatcher::Kind::Login:
            if (expired.id == m_loginRequestId)
                OnLoginTimedOut();
            break;
        case CReplyMatcher::Kind::SetPassword:
            OnPasswordChangeTimedOut(expired.id);
            break;
        case CReplyMatcher::Kind::TransmitRead:
        case CReplyMatcher::Kind::TransmitWrite:
            // The page hears of it; should the answer still come, the page
            // decides whether it may still be applied.
            if (auto* config = dynamic_cast<CConfigWindow*>(m_pConfigWindow.get()))
                config->PageRequestTimedOut(expired.id);
            else if (m_pConfigWindow)
                m_pConfigWindow->DeliverPageError();
            break;
        case CReplyMatcher::Kind::LogoutReset:
            break;
        }
    }
    ArmReplyTimer();
}

void CCorvianDialog::OnLoginTimedOut() {
    // Passes still to come wait anew; the end of the passes tells.
    if (m_bLoggedIn || m_bLoginPending)
        return;
    // The passes are over and no answer came: without a word the user
    // would not know whether to wait, retry or look at the controller.
    MessageBox(FormatWithText(TheApp().GetStringOr(IDS_LOGIN_NO_ANSWER,
                                                   "The controller %s did not answer the login."),
                              m_strLoginController),
               "ERR", MessageBoxIcon::Error);
}

void CCorvianDialog::OnPasswordChangeTimedOut(CReplyMatcher::RequestId id) {
    const auto change = m_passwordChanges.find(id);
    const std::string newName = change != m_passwordChanges.end() ? change->second : "";
    ShowFromConfigWindow(
        FormatWithText(TheApp().GetStringOr(IDS_PASSWORD_NO_ANSWER,
                                            "No answer came to the password change to the user "
                                            "\"%s\". The controller may hold the old or the new "
                                            "user name and password."),
                       FromQString(WireTextToQString(newName))),
        MessageBoxIcon::Error);
}

void CCorvianDialog::ShowFromConfigWindow(const std::string& text, MessageBoxIcon icon) {
    if (m_pConfigWindow && m_pConfigWindow->HasWindow())
        m_pConfigWindow->MessageBox(text, "ERR", icon);
    else
        MessageBox(text, "ERR", icon);
}

void CCorvianDialog::OnLoginTimer() {
    if (!m_bLoginPending) {
        KillTimer(kLoginTimerId);
        return;
    }
    if (m_nLoginPassesSent < kLoginPasses) {
        SendLoginPass();
        return;
    }
    FinishLoginPasses(); // a second after the last send, as the Login dialog always went
    // A time-out shorter than the pause between passes ran out during them.
    if (m_loginRequestId != 0 && m_replyMatcher.IsUnanswered(m_loginRequestId) &&
        !m_replyMatcher.IsWaiting(CReplyMatcher::Kind::Login, CReplyMatcher::Clock::now()))
        OnLoginTimedOut();
}

void CCorvianDialog::FinishLoginPasses() {
    KillTimer(kLoginTimerId);
    m_bLoginPending = false;
    m_loginRequest.clear();
    m_nLoginPassesSent = 0;
    m_pLoginDialog.reset();
}

void CCorvianDialog::CancelLoginPasses(const char* reason) {
    if (!m_bLoginPending)
        return;
    LogMessage("login: %d of %d passes sent, the rest cancelled by %s\n", m_nLoginPassesSent,
               kLoginPasses, reason);
    FinishLoginPasses();
}

int CCorvianDialog::OnSetPassword() {
    PasswordChange change;
    if (m_pConfigWindow)
        m_pConfigWindow->GetPasswordChange(&change);
    if (change.flag != 1)
        return -1;
    if (SelectedRow() < 0) {
        ShowText(IDS_SELECT_DEVICE_LOGIN, "");
        return -2;
    }
    if (m_replyMatcher.IsWaiting(CReplyMatcher::Kind::SetPassword, CReplyMatcher::Clock::now())) {
        LogMessage("UM_SET_PASSWORD: a password change is still under way, refused\n");
        ShowFromConfigWindow(TheApp().GetStringOr(IDS_PASSWORD_UNDER_WAY,
                                                  "A password change is under way. Please wait "
                                                  "for its answer."),
                             MessageBoxIcon::Information);
        return -1;
    }
    const CDeviceManager manager(m_nTransaction, SelectedCpuId());
    RequestBuffer frame{}, envelope{};
    const int built = manager.BuildSetPassword(change.oldName, change.oldPassword, change.newName,
                                               change.newPassword, frame);
    const int length = WrapInto(manager, frame, built, envelope);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        if (!SelectedCpuId().empty())
            ShowRequestTooLong(m_pConfigWindow.get());
        return -1;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    LogMessage("设置用户名密码: %s\n", RequestLogText(request).c_str());
    Broadcast(request, "sendto error!, error code is %d\n");
    // Its answer is told as the answer to this change, however late; the
    // changes the matcher no longer remembers have no answer to come.
    std::erase_if(m_passwordChanges,
                  [this](const auto& entry) { return !m_replyMatcher.IsUnanswered(entry.first); });
    m_passwordChanges[NoteSent(CReplyMatcher::Kind::SetPassword)] = change.newName;
    // The login's passes still to come would send the old pair, and the
    // controller's refusals would pop up over the window.
    CancelLoginPasses("a password change");
    m_pLoginDialog.reset();
    return 0;
}

int CCorvianDialog::OnTransmit(const int* operation) {
    if (!m_pConfigWindow)
        return -1;
    std::array<uint8_t, kTransmitBufferSize> pageRequest{};
    int length = 0;
    m_pConfigWindow->GetTransmitBlock(pageRequest, length);
    if (length <= 0)
        return -1;
    // The page request's own command: 0D, then the command high byte first.
    const auto pageCommand = static_cast<uint16_t>(pageRequest[1] << 8 | pageRequest[2]);
    CReplyMatcher::RequestId id = 0;
    if (operation && (*operation == kTransmitWrite || *operation == kTransmitRead) &&
        TransmitData(pageRequest))
        id = NoteSent(pageCommand == kPageCommandWrite ? CReplyMatcher::Kind::TransmitWrite
                                                       : CReplyMatcher::Kind::TransmitRead,
                      pageCommand);
    if (auto* config = dynamic_cast<CConfigWindow*>(m_pConfigWindow.get()))
        config->PageRequestSent(id);
    return 0;
}

bool CCorvianDialog::TransmitData(std::span<const uint8_t> pageRequest) {
    if (SelectedRow() < 0) {
        ShowText(IDS_SELECT_DEVICE_OPERATE, "Please select device you want to operate.");
        return false;
    }
    UpdateData(true);
    const CDeviceManager manager(m_nTransaction, SelectedCpuId(), 1);
    std::array<uint8_t, kTransmitBufferSize> pack{};
    int packLength = 0;
    if (manager.PackPageRequest(pageRequest, pack, packLength) != 1) {
        LogMessage("WebServer data pack error!\n");
        return false;
    }
    TheApp().DumpToFile("TransmitData_Befor.bin", pack.data(), packLength);

    std::array<uint8_t, kTransmitBufferSize> frame{};
    const int frameLength =
        manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    if (frameLength < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!");
        return false;
    }
    TheApp().DumpToFile("TransmitData_After.bin", frame.data(), frameLength);

    pack.fill(0);
    const int length = WrapInto(manager, frame, frameLength, pack);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!");
        return false;
    }
    const auto request = std::span<const uint8_t>(pack).first(static_cast<size_t>(length));
    LogMessage("转发数据: %s\n", HexText(request).c_str());
    // A failed send is waited out like a lost reply: the page hears of it.
    Broadcast(request, "TransmitData() sendto error!, error code is %d\n");
    return true;
}

int CCorvianDialog::OnLogoutReset(const int* choice) {
    const int value = choice ? *choice : 0;
    if (value != kChoiceReboot && value != kChoiceLogout) {
        LogMessage("param error, value: %d\n", value);
        return 0;
    }
    const int parameter = value - 1; // 0 reboots, 1 logs out
    LogMessage("reboot device or logout, param: %d\n", parameter);
    // The login ends here, whatever comes of the request: its passes and
    // replies, and every reply the controller still owed, no longer count.
    CancelLoginPasses("a log-out");
    m_replyMatcher.Clear();
    KillTimer(kReplyTimerId);
    m_loginRequestId = 0;
    m_passwordChanges.clear();
    if (SelectedRow() < 0) {
        LogMessageAt(__FILE_NAME__, __LINE__, "Please select device you want to operate\n");
        return 0;
    }
    const CDeviceManager manager(m_nTransaction, SelectedCpuId());
    RequestBuffer frame{}, envelope{};
    const int length =
        WrapInto(manager, frame, manager.BuildLogoutReset(parameter, frame), envelope);
    if (length < 0) {
        LogMessageAt(__FILE_NAME__, __LINE__, "CDeviceManager.GenLoginData ERROR!");
        return 0;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    LogMessage("退出登录: %s\n", HexText(request).c_str());
    Broadcast(request, "sendto error!, error code is %d\n", __FILE_NAME__, __LINE__);
    NoteSent(CReplyMatcher::Kind::LogoutReset);
    m_bLoggedIn = 0;
    return 0;
}

void CCorvianDialog::SendLogout() {
    static int s_nLogout = kChoiceLogout; // its address is what the message would carry
    OnLogoutReset(&s_nLogout);
}
