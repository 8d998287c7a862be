// Reply processing of the search window: every received datagram is
// understood here, on the user-interface thread.

#include "module/CorvianApp.h"
#include "platform/ListViewCtrl.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "protocol/ReplyParser.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/CorvianDialog.h"
#include "ui/controls/BasicDialog.h"

#include <algorithm>

namespace {

constexpr int kMinimumRecordLength = 7;
// The largest frame a record holds: its data less the envelope's header.
constexpr size_t kWorkAreaSize = RECVDATA::kDataCapacity;
constexpr size_t kArchiveLogLimit = 1024;

void LogMalformed(const char* reply) {
    LogMessage("%s: reply fields run past the checksum, dropped\n", reply);
}

} // namespace

int CCorvianDialog::OnRecvData(const ReceivedDatagram& datagram) {
    return OnRecvData(datagram.record, datagram.Count());
}

int CCorvianDialog::OnRecvData(const RECVDATA& record) {
    return OnRecvData(record, record.Length());
}

int CCorvianDialog::OnRecvData(const RECVDATA& record, int count) {
    if (count < kMinimumRecordLength) {
        LogMessage("OnRecvData: 接收到的数据长度不足,len = %d\n", count);
        return 0;
    }
    std::array<uint8_t, kWorkAreaSize> work{};
    const size_t shown = std::min<size_t>(static_cast<size_t>(count), RECVDATA::kDataCapacity);
    LogMessage("解密前: 长度: %d, 数据: %s\n", count, HexText(record.Data().first(shown)).c_str());
    // The count includes the four sender bytes, so the envelope may announce
    // up to four bytes more than the datagram had; they read as the record's
    // zeros.
    const int length = CDeviceManager().Unwrap(record.Data(), count, work);
    const auto frame = std::span<const uint8_t>(work).first(length > 0 ? length : 0);
    const std::string frameText = HexText(frame);
    LogMessage("解密后: 长度: %d, 数据: %s\n", length, frameText.c_str());
    if (length < 0 || CheckFrame(frame) != 1) {
        LogMessage("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length, frameText.c_str());
        return -2;
    }

    std::array<uint8_t, 4> sender{};
    std::ranges::copy(record.Sender(), sender.begin());
    switch (frame[kFrameCommandOffset]) {
    case CMD_SEARCH:
        if (OnSearchReply(frame, sender) == 0)
            return 0;
        break;
    case CMD_LOGIN:
        if (OnLoginReply(frame, sender) == 0)
            return 0;
        break;
    case CMD_SET_PASSWORD:
        OnSetPasswordReply(frame, sender);
        break;
    case CMD_TRANSMIT_DATA:
        OnTransmitReply(frame, sender);
        break;
    case CMD_LOGOUT_RESET:
        OnLogoutResetReply(frame, sender);
        break;
    default:
        break;
    }
    const size_t archived = std::min<size_t>(static_cast<size_t>(count), kArchiveLogLimit);
    LogMessage("接收到的存档数据: %s\n",
               HexText(std::span(record.bytes).subspan(2, archived)).c_str());
    UpdateData(false);
    return 1;
}

int CCorvianDialog::OnSearchReply(std::span<const uint8_t> frame,
                                  const std::array<uint8_t, 4>& sender) {
    const std::optional<DeviceInfo> info = ParseSearchReply(frame, sender);
    if (!info) {
        LogMalformed("CMD_SEARCH");
        return 0;
    }
    // A reply without the extension carries no OEM code to check.
    if (info->hasExtension && info->oemCode != TheApp().GetOemCode()) {
        LogMessage("oemid %d is invalid\n", info->oemCode);
        return 0;
    }
    if (IsCpuIdListed(info->cpuId)) {
        LogMessage("cpuid %s is exist\n", info->cpuId.c_str());
        return 0;
    }
    ListDevice(*info);
    return 1;
}

void CCorvianDialog::ListDevice(const DeviceInfo& info) {
    ++g_nDeviceCount;
    const int row = m_listDevices->InsertItem(m_listDevices->GetItemCount(),
                                              std::to_string(g_nDeviceCount));
    m_listDevices->SetItemText(row, 1, info.name);
    m_listDevices->SetItemText(row, 2, FormatAddress(info.address));
    m_listDevices->SetItemText(row, 3, FormatMac(info.mac));
    m_listDevices->SetItemText(row, 4, info.cpuId);
    m_listedCpuIds.insert(info.cpuId);
    if (CModelInfoObj* entry =
            m_lists.AddDeviceEntry(info.model, info.oemCode, info.variant, info.extra.data()))
        m_listDevices->SetItemData(row, reinterpret_cast<uintptr_t>(entry));
}

bool CCorvianDialog::IsFromSelectedDevice(const std::array<uint8_t, 4>& sender,
                                          const char* reply) const {
    const int row = SelectedRow();
    const std::string address = FormatAddress(sender);
    if (row >= 0 && m_listDevices->GetItemText(row, 2) == address)
        return true;
    LogMessage("%s: reply from %s is not from the selected device, dropped\n", reply,
               address.c_str());
    return false;
}

int CCorvianDialog::OnLoginReply(std::span<const uint8_t> frame,
                                 const std::array<uint8_t, 4>& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_LOGIN");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_LOGIN"))
        return 0;
    if (reply->firstText != SelectedCpuId()) {
        LogMessage("CMD_LOGIN: reply for CPU ID %s is not the selected device's, dropped\n",
                   reply->firstText.c_str());
        return 0;
    }

    switch (reply->status) {
    case 0:
        if (m_bLoggedIn) {
            LogMessage("CMD_LOGIN: 已经打开配置窗口\n");
            return 0;
        }
        m_bLoggedIn = 1;
        LogMessage("CMD_LOGIN: 用户名密码正确\n");
        return OpenConfigWindow(m_lists.GetSelectedModel());
    case 1:
    case 2:
    case 3: {
        // A login goes out three times; its three refusals show one message.
        if (m_bLoginErrorShown)
            return 0;
        m_bLoginErrorShown = 1;
        static constexpr std::array<std::pair<unsigned, const char*>, 3> kRefusals = {{
            {IDS_USERNAME_ERROR, "Username Error!"},
            {IDS_PASSWORD_ERROR, "Password Error!"},
            {IDS_OTHER_ERROR, "Other Error!"},
        }};
        const auto& [id, fallback] = kRefusals[reply->status - 1];
        ShowText(id, fallback);
        return 1;
    }
    default:
        ShowText(IDS_UNKNOWN_ERROR, "Unknown Error!");
        return 1;
    }
}

int CCorvianDialog::OpenConfigWindow(uint8_t model) {
    switch (model) {
    case 0:
    case 1:
        // The configuration windows of the two model families open here and
        // run modally inside the reply handling; until they exist, an
        // accepted login is only noted.
        return 1;
    default:
        MessageBox("Unsupported modules", "ERR", MessageBoxIcon::Error);
        return 0;
    }
}

int CCorvianDialog::OnSetPasswordReply(std::span<const uint8_t> frame,
                                       const std::array<uint8_t, 4>& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_SET_PASSWORD");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_SET_PASSWORD"))
        return 0;
    switch (reply->status) {
    case 0:
        ShowText(IDS_SAVE_PARAM_SUCCESS, "Save Param Success");
        break;
    case 1:
        ShowText(IDS_SAVE_PARAM_FAILED, "Save Param failed");
        break;
    default:
        ShowText(IDS_SAVE_PARAM_UNKNOWN, "Save Param unknown error");
        break;
    }
    return 1;
}

int CCorvianDialog::OnTransmitReply(std::span<const uint8_t> frame,
                                    const std::array<uint8_t, 4>& sender) {
    const std::optional<TransmitReply> reply = ParseTransmitReply(frame);
    if (!reply) {
        LogMalformed("CMD_TRANSMIT_DATA");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_TRANSMIT_DATA"))
        return 0;
    switch (reply->status) {
    case 0: {
        if (reply->data.empty()) {
            LogMessage("错误,PLC应答的状态值正确,但数据长度错误(%d)\n", 0);
            return 0;
        }
        LogMessage("有效数据包,长度 %d 字节\n%s\n", static_cast<int>(reply->data.size()),
                   HexText(reply->data).c_str());
        if (m_pConfigWindow)
            m_pConfigWindow->DeliverReply(reply->data);
        return 1;
    }
    case 1:
        LogMessage("CMD_TRANSMIT_DATA: 失效的登录状态\n");
        return 1;
    default:
        LogMessage("CMD_TRANSMIT_DATA: 未知错误\n");
        return 1;
    }
}

int CCorvianDialog::OnLogoutResetReply(std::span<const uint8_t> frame,
                                       const std::array<uint8_t, 4>& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_LOGOUT_RESET");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_LOGOUT_RESET"))
        return 0;
    switch (reply->status) {
    case 0:
        LogMessage("CMD_LOGOUT_RESET: 操作正确\n");
        break;
    case 1:
        LogMessage("CMD_LOGOUT_RESET: 操作错误\n");
        break;
    default:
        LogMessage("CMD_LOGOUT_RESET: 未知错误\n");
        break;
    }
    return 1;
}
