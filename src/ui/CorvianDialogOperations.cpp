// The device operations of the search window, asked for by posted messages.
// Each builds its request for the selected row's controller, logs it and
// sends it to every controller; the replies come back through OnRecvData.

#include "module/CorvianApp.h"
#include "platform/ListViewCtrl.h"
#include "protocol/DeviceManager.h"
#include "protocol/LogText.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/BasicDialog.h"

#include <cerrno>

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
    if (m_bLoginPending) {
        LogMessage("UM_LOGIN: the passes of a login are still under way, ignored\n");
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
    SendLoginPass();
    SetTimer(kLoginTimerId, kLoginPauseMs);
    return 0;
}

void CCorvianDialog::SendLoginPass() {
    Broadcast(m_loginRequest, "sendto error!, error code is %d\n");
    ++m_nLoginPassesSent;
    // Its replies count until the time-out after the last pass.
    m_replyWindows.Open(CMD_LOGIN, CReplyWindows::Clock::now());
}

void CCorvianDialog::OnLoginTimer() {
    if (!m_bLoginPending) {
        KillTimer(kLoginTimerId);
        return;
    }
    if (m_nLoginPassesSent < kLoginPasses)
        SendLoginPass();
    else
        FinishLoginPasses(); // a second after the last send, as the Login dialog always went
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
    // One request, one outcome shown.
    m_replyWindows.Open(CMD_SET_PASSWORD, CReplyWindows::Clock::now(), 1);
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
    if (operation && (*operation == kTransmitWrite || *operation == kTransmitRead) &&
        TransmitData(pageRequest))
        ArmPageReplyTimer();
    return 0;
}

void CCorvianDialog::ArmPageReplyTimer() {
    ++m_nPageRequestsOutstanding;
    m_replyWindows.Open(CMD_TRANSMIT_DATA, CReplyWindows::Clock::now(), 1);
    SetTimer(kPageReplyTimerId, static_cast<int>(m_replyWindows.Timeout().count()));
}

void CCorvianDialog::PageRequestAnswered() {
    if (m_nPageRequestsOutstanding > 0)
        --m_nPageRequestsOutstanding;
    if (m_nPageRequestsOutstanding == 0)
        KillTimer(kPageReplyTimerId);
}

void CCorvianDialog::OnPageReplyTimeout() {
    KillTimer(kPageReplyTimerId);
    LogMessage("CMD_TRANSMIT_DATA: no reply to %d page request(s) within %d ms\n",
               m_nPageRequestsOutstanding, static_cast<int>(m_replyWindows.Timeout().count()));
    m_nPageRequestsOutstanding = 0;
    // The page hears of the time-out; the reply, should it still come,
    // counts until the next page request.
    if (m_pConfigWindow)
        m_pConfigWindow->DeliverPageError();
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
    m_replyWindows.CloseAll();
    KillTimer(kPageReplyTimerId);
    m_nPageRequestsOutstanding = 0;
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
    m_replyWindows.Open(CMD_LOGOUT_RESET, CReplyWindows::Clock::now());
    m_bLoggedIn = 0;
    return 0;
}
