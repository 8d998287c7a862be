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
#include <chrono>
#include <thread>

namespace {

constexpr int kLoginAnswerOk = 1;
constexpr int kLoginPasses = 3;
constexpr auto kLoginPause = std::chrono::milliseconds(1000);
constexpr int kTransmitWrite = 1;
constexpr int kTransmitRead = 2;
constexpr int kChoiceReboot = 1;
constexpr int kChoiceLogout = 2;
constexpr size_t kRequestBufferSize = 100;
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

int CCorvianDialog::OnLogin(const int* answer) {
    if (!answer || *answer != kLoginAnswerOk)
        return -1;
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
    const int length = WrapInto(manager, frame, manager.GenLoginData(user, password, frame), envelope);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        return -1;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    LogMessage("登录到设备: %s\n", RequestLogText(request).c_str());
    m_bLoginErrorShown = 0;

    // Messages are not processed between the passes, so m_bLoggedIn keeps
    // the value it had at the first: three sends a second apart, or none.
    for (int pass = 0; pass < kLoginPasses; ++pass) {
        if (m_bLoggedIn)
            continue;
        Broadcast(request, "sendto error!, error code is %d\n");
        std::this_thread::sleep_for(kLoginPause);
    }
    m_pLoginDialog.reset();
    return 0;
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
        return -1;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    LogMessage("设置用户名密码: %s\n", RequestLogText(request).c_str());
    Broadcast(request, "sendto error!, error code is %d\n");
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
    if (operation && (*operation == kTransmitWrite || *operation == kTransmitRead))
        TransmitData(pageRequest);
    return 0;
}

void CCorvianDialog::TransmitData(std::span<const uint8_t> pageRequest) {
    if (SelectedRow() < 0) {
        ShowText(IDS_SELECT_DEVICE_OPERATE, "Please select device you want to operate.");
        return;
    }
    UpdateData(true);
    const CDeviceManager manager(m_nTransaction, SelectedCpuId(), 1);
    std::array<uint8_t, kTransmitBufferSize> pack{};
    int packLength = 0;
    if (manager.PackPageRequest(pageRequest, pack, packLength) != 1) {
        LogMessage("WebServer data pack error!\n");
        return;
    }
    TheApp().DumpToFile("TransmitData_Befor.bin", pack.data(), packLength);

    std::array<uint8_t, kTransmitBufferSize> frame{};
    const int frameLength =
        manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    if (frameLength < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!");
        return;
    }
    TheApp().DumpToFile("TransmitData_After.bin", frame.data(), frameLength);

    pack.fill(0);
    const int length = WrapInto(manager, frame, frameLength, pack);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!");
        return;
    }
    const auto request = std::span<const uint8_t>(pack).first(static_cast<size_t>(length));
    LogMessage("转发数据: %s\n", HexText(request).c_str());
    Broadcast(request, "TransmitData() sendto error!, error code is %d\n");
}

int CCorvianDialog::OnLogoutReset(const int* choice) {
    const int value = choice ? *choice : 0;
    if (value != kChoiceReboot && value != kChoiceLogout) {
        LogMessage("param error, value: %d\n", value);
        return 0;
    }
    const int parameter = value - 1; // 0 reboots, 1 logs out
    LogMessage("reboot device or logout, param: %d\n", parameter);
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
    m_bLoggedIn = 0;
    return 0;
}
