// Reply processing of the search window: every received datagram is
// understood here, on the user-interface thread.

#include "module/CorvianApp.h"
#include "platform/ListViewCtrl.h"
#include "platform/QtText.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "protocol/ReplyParser.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/ConfigWindow.h"
#include "ui/CorvianDialog.h"
#include "ui/ReplyTimings.h"
#include "ui/controls/BasicDialog.h"
#include "util/TextUtil.h"

#include <algorithm>

namespace {

constexpr int kMinimumRecordLength = 7;
// The largest frame a record holds: its data less the envelope's header.
constexpr size_t kWorkAreaSize = RECVDATA::kDataCapacity;
constexpr size_t kArchiveLogLimit = 1024;

// The format with its first "%s" replaced by the first text and its second
// by the second; a "%s" within the texts stays as it is.
std::string FormatTwoTexts(const std::string& format, const std::string& first,
                           const std::string& second) {
    const size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + first + FormatWithText(format.substr(at + 2), second);
}

void LogMalformed(const char* reply) {
    LogMessage("%s: reply fields run past the checksum, dropped\n", reply);
}

} // namespace

int CCorvianDialog::OnRecvData(const ReceivedDatagram& datagram) {
    return OnRecvData(datagram.record, datagram.Count(), datagram.senderPort);
}

int CCorvianDialog::OnRecvData(const RECVDATA& record) {
    return OnRecvData(record, record.Length(), 0);
}

int CCorvianDialog::OnRecvData(const RECVDATA& record, int count, uint16_t senderPort) {
    if (count < kMinimumRecordLength) {
        LogMessage("OnRecvData: 接收到的数据长度不足,len = %d\n", count);
        return 0;
    }
    std::array<uint8_t, kWorkAreaSize> work{};
    const size_t shown = std::min<size_t>(static_cast<size_t>(count), RECVDATA::kDataCapacity);
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): HexTextInto terminates; hot path
        std::array<char, kRecordHexTextSize> text;
        HexTextInto(record.Data().first(shown), text);
        m_recvLog.Add("解密前: 长度: %d, 数据: %s\n", count, text.data());
    }
    // The count includes the four sender bytes, so the envelope may announce
    // up to four bytes more than the datagram had; they read as the record's
    // zeros.
    int length = 0;
    std::span<const uint8_t> frame;
    bool checked = false;
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Parse);
        length = CDeviceManager().Unwrap(record.Data(), count, work);
        frame = std::span<const uint8_t>(work).first(length > 0 ? length : 0);
        checked = length >= 0 && CheckFrame(frame) == 1;
    }
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): HexTextInto terminates; hot path
        std::array<char, kRecordHexTextSize> frameText;
        HexTextInto(frame, frameText);
        m_recvLog.Add("解密后: 长度: %d, 数据: %s\n", length, frameText.data());
        if (!checked) {
            m_recvLog.Add("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length, frameText.data());
            m_recvLog.Submit(); // within the timed logging
            return -2;
        }
    }

    ReplySender sender;
    std::ranges::copy(record.Sender(), sender.address.begin());
    sender.port = senderPort;
    const uint8_t code = frame[kFrameCommandOffset];
    // A search reply's lines go to the log together, after it is handled;
    // the other handlers log, and may run a modal window, after these lines.
    if (code != CMD_SEARCH)
        SubmitRecvLog();
    switch (code) {
    case CMD_SEARCH:
        if (OnSearchReply(frame, sender) == 0) {
            SubmitRecvLog();
            return 0;
        }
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
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        const size_t archived = std::min<size_t>(static_cast<size_t>(count), kArchiveLogLimit);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): HexTextInto terminates; hot path
        std::array<char, kRecordHexTextSize> text;
        HexTextInto(std::span(record.bytes).subspan(2, archived), text);
        m_recvLog.Add("接收到的存档数据: %s\n", text.data());
        m_recvLog.Submit();
    }
    UpdateData(false);
    return 1;
}

void CCorvianDialog::SubmitRecvLog() {
    const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
    m_recvLog.Submit();
}

int CCorvianDialog::OnSearchReply(std::span<const uint8_t> frame, const ReplySender& sender) {
    std::optional<DeviceInfo> info;
    bool listed = false;
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Parse);
        info = ParseSearchReply(frame, sender.address);
        listed = info && IsCpuIdListed(info->cpuId);
    }
    if (!info) {
        m_recvLog.Add("%s: reply fields run past the checksum, dropped\n", "CMD_SEARCH");
        return 0;
    }
    // A reply without the extension carries no OEM code to check.
    if (info->hasExtension && info->oemCode != TheApp().GetOemCode()) {
        m_recvLog.Add("oemid %d is invalid\n", info->oemCode);
        return 0;
    }
    if (listed) {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        m_recvLog.Add("cpuid %s is exist\n", info->cpuId.c_str());
        LogCpuIdConflict(*info);
        return 0;
    }
    const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::ListInsert);
    ListDevice(*info, sender.port);
    return 1;
}

void CCorvianDialog::LogCpuIdConflict(const DeviceInfo& info) {
    // Two addresses claiming one CPU ID: one of them is not who it says.
    const auto found = m_listedCpuIds.find(info.cpuId);
    if (found == m_listedCpuIds.end())
        return;
    if (found->second >= m_rowAddresses.size() || m_rowAddresses[found->second] == info.address)
        return;
    m_recvLog.Add("cpuid %s: listed from %s, also claimed by %s; the first is kept\n",
                  info.cpuId.c_str(), FormatAddress(m_rowAddresses[found->second]).c_str(),
                  FormatAddress(info.address).c_str());
}

void CCorvianDialog::ListDevice(const DeviceInfo& info, uint16_t senderPort) {
    ++g_nDeviceCount;
    const int row =
        m_listDevices->InsertItem(m_listDevices->GetItemCount(), std::to_string(g_nDeviceCount));
    m_listDevices->SetItemWireText(row, 1, info.name);
    m_listDevices->SetItemText(row, 2, FormatAddress(info.address));
    m_listDevices->SetItemText(row, 3, FormatMac(info.mac));
    m_listDevices->SetItemWireText(row, 4, info.cpuId);
    // Rows are only ever appended, so the row's position indexes its bytes.
    m_rowCpuIds.resize(static_cast<size_t>(row) + 1);
    m_rowCpuIds[static_cast<size_t>(row)] = info.cpuId;
    m_rowPorts.resize(static_cast<size_t>(row) + 1);
    m_rowPorts[static_cast<size_t>(row)] = senderPort;
    m_rowAddresses.resize(static_cast<size_t>(row) + 1);
    m_rowAddresses[static_cast<size_t>(row)] = info.address;
    m_listedCpuIds.emplace(info.cpuId, static_cast<size_t>(row));
    if (CModelInfoObj* entry =
            m_lists.AddDeviceEntry(info.model, info.oemCode, info.variant, info.extra.data()))
        m_listDevices->SetItemData(row, reinterpret_cast<uintptr_t>(entry));
}

bool CCorvianDialog::IsFromSelectedDevice(const ReplySender& sender, const char* reply) const {
    const int row = SelectedRow();
    const std::string address = FormatAddress(sender.address);
    if (row < 0 || m_listDevices->GetItemText(row, 2) != address) {
        LogMessage("%s: reply from %s is not from the selected device, dropped\n", reply,
                   address.c_str());
        return false;
    }
    // Any process on the controller's address could answer; only the port
    // the controller itself answered the search from counts.
    const auto index = static_cast<size_t>(row);
    const uint16_t expected = index < m_rowPorts.size() ? m_rowPorts[index] : 0;
    if (sender.port != expected) {
        LogMessage("%s: reply from %s port %u, the selected device answers from port %u, "
                   "dropped\n",
                   reply, address.c_str(), static_cast<unsigned>(sender.port),
                   static_cast<unsigned>(expected));
        return false;
    }
    return true;
}

CReplyMatcher::Result CCorvianDialog::MatchReply(uint8_t command, const std::string& cpuId,
                                                 std::optional<uint16_t> pageCommand,
                                                 const char* reply) {
    const CReplyMatcher::Result match =
        m_replyMatcher.Match({command, cpuId, pageCommand}, CReplyMatcher::Clock::now());
    switch (match.outcome) {
    case CReplyMatcher::Outcome::Current:
        break;
    case CReplyMatcher::Outcome::Late:
        LogMessage("%s: the answer to a %s that had timed out\n", reply,
                   CReplyMatcher::KindName(match.kind));
        break;
    case CReplyMatcher::Outcome::Repeat:
        LogMessage("%s: a further copy of the answer to a %s already answered\n", reply,
                   CReplyMatcher::KindName(match.kind));
        break;
    case CReplyMatcher::Outcome::ForeignController:
        // Controllers may share an address and port: the CPU ID tells them
        // apart.
        LogMessage("%s: reply for CPU ID %s is not the selected device's, dropped\n", reply,
                   cpuId.c_str());
        break;
    case CReplyMatcher::Outcome::Unrequested:
        LogMessage("%s: no request of ours awaits this reply, dropped\n", reply);
        break;
    }
    return match;
}

int CCorvianDialog::OnLoginReply(std::span<const uint8_t> frame, const ReplySender& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_LOGIN");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_LOGIN"))
        return 0;
    const CReplyMatcher::Result match =
        MatchReply(CMD_LOGIN, reply->firstText, std::nullopt, "CMD_LOGIN");
    // Each pass is answered: the copies after the first take the same road,
    // so that three refusals still show one message.
    if (!match.Answers() && match.outcome != CReplyMatcher::Outcome::Repeat)
        return 0;
    if (match.outcome == CReplyMatcher::Outcome::Late && !m_bLoggedIn && !m_bLoginPending) {
        // The user was told that nobody answered; a window opening now
        // would surprise them, and an accepted login must not be left open.
        LogMessage("CMD_LOGIN: the answer came after the login had timed out, not taken\n");
        if (reply->status == 0)
            SendLogout();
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

namespace {

// The held window when it is of class Wanted; one of another class is
// destroyed and deleted first, and a new one made when none is left.
template <class Wanted>
CBasicDialog& ConfigWindowOf(std::unique_ptr<CBasicDialog>& held, CCorvianDialog* searchWindow) {
    if (held && !dynamic_cast<Wanted*>(held.get())) {
        held->DestroyWindow();
        held.reset();
    }
    if (!held)
        held = std::make_unique<Wanted>(searchWindow);
    return *held;
}

} // namespace

int CCorvianDialog::OpenConfigWindow(uint8_t model) {
    switch (model) {
    case 0:
        // Modal, nested in the reply handling: posted messages (the page's
        // requests, their replies, the log-out) go on being handled.
        ConfigWindowOf<CCorvianConfigDialog>(m_pConfigWindow, this).DoModal();
        return 1;
    case 1:
        ConfigWindowOf<CCorvianConfigDialogQ7>(m_pConfigWindow, this).DoModal();
        return 1;
    default:
        EndUnsupportedLogin(model);
        MessageBox("Unsupported modules", "ERR", MessageBoxIcon::Error);
        return 0;
    }
}

void CCorvianDialog::EndUnsupportedLogin(uint8_t model) {
    // No window holds this login, so nothing would ever end it: every later
    // login would send nothing. The passes still to come and their replies
    // would only show the message again.
    LogMessage("CMD_LOGIN: model byte %d (0x%02X) is neither family, the login ends\n", model,
               model);
    m_bLoggedIn = 0;
    CancelLoginPasses("an unsupported model");
    // The controller accepted the login and holds its session until told.
    SendLogout();
}

int CCorvianDialog::OnSetPasswordReply(std::span<const uint8_t> frame, const ReplySender& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_SET_PASSWORD");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_SET_PASSWORD"))
        return 0;
    const CReplyMatcher::Result match =
        MatchReply(CMD_SET_PASSWORD, reply->firstText, std::nullopt, "CMD_SET_PASSWORD");
    if (!match.Answers())
        return 0; // one request, one outcome shown
    static constexpr std::array<std::pair<unsigned, const char*>, 3> kResults = {{
        {IDS_SAVE_PARAM_SUCCESS, "Save Param Success"},
        {IDS_SAVE_PARAM_FAILED, "Save Param failed"},
        {IDS_SAVE_PARAM_UNKNOWN, "Save Param unknown error"},
    }};
    const auto& [id, fallback] = kResults[std::min<size_t>(reply->status, 2)];
    const auto change = m_passwordChanges.find(match.id);
    const std::string newName = change != m_passwordChanges.end() ? change->second : "";
    m_passwordChanges.erase(match.id);
    if (match.outcome == CReplyMatcher::Outcome::Current) {
        ShowText(id, fallback);
        return 1;
    }
    // A later change may have gone out meanwhile: the result is told as the
    // one of the change it answers.
    LogMessage("CMD_SET_PASSWORD: late result %d of the change to the user %s\n", reply->status,
               newName.c_str());
    MessageBox(FormatTwoTexts(TheApp().GetStringOr(IDS_PASSWORD_LATE_RESULT,
                                                   "The answer to the earlier password change to "
                                                   "the user \"%s\", which had timed out: %s"),
                              FromQString(WireTextToQString(newName)),
                              TheApp().GetStringOr(id, fallback)));
    return 1;
}

int CCorvianDialog::OnTransmitReply(std::span<const uint8_t> frame, const ReplySender& sender) {
    const std::optional<TransmitReply> reply = ParseTransmitReply(frame);
    if (!reply) {
        LogMalformed("CMD_TRANSMIT_DATA");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_TRANSMIT_DATA"))
        return 0;
    const std::optional<uint16_t> pageCommand =
        reply->status == 0 ? CReplyMatcher::PageCommandOf(reply->data) : std::nullopt;
    const CReplyMatcher::Result match =
        MatchReply(CMD_TRANSMIT_DATA, reply->firstText, pageCommand, "CMD_TRANSMIT_DATA");
    if (!match.Answers())
        return 0;
    auto* config = dynamic_cast<CConfigWindow*>(m_pConfigWindow.get());
    const auto failed = [&] {
        if (config)
            config->PageRequestFailed(match.id);
        else if (m_pConfigWindow)
            m_pConfigWindow->DeliverPageError();
    };
    // Every answer the page cannot use tells the page at once, so that the
    // engineer is never left waiting.
    switch (reply->status) {
    case 0: {
        if (reply->data.empty()) {
            LogMessage("错误,PLC应答的状态值正确,但数据长度错误(%d)\n", 0);
            failed();
            return 0;
        }
        LogMessage("有效数据包,长度 %d 字节\n%s\n", static_cast<int>(reply->data.size()),
                   HexText(reply->data).c_str());
        if (config)
            config->DeliverPageAnswer(reply->data, match.id,
                                      match.outcome == CReplyMatcher::Outcome::Late);
        else if (m_pConfigWindow)
            m_pConfigWindow->DeliverReply(reply->data);
        return 1;
    }
    case 1:
        LogMessage("CMD_TRANSMIT_DATA: 失效的登录状态\n");
        if (config)
            config->PageRequestFailed(match.id, false);
        ShowLoginEnded();
        return 1;
    default:
        LogMessage("CMD_TRANSMIT_DATA: 未知错误\n");
        break;
    }
    failed();
    return 1;
}

void CCorvianDialog::ShowLoginEnded() {
    // Every further request of this window would meet the same answer: the
    // user must log in again, and a communication error would not say so.
    const std::string text = TheApp().GetStringOr(
        IDS_LOGIN_ENDED, "The controller no longer holds this login. Close the configuration "
                         "window and log in again.");
    if (m_pConfigWindow && m_pConfigWindow->HasWindow())
        m_pConfigWindow->MessageBox(text, "ERR", MessageBoxIcon::Error);
    else
        MessageBox(text, "ERR", MessageBoxIcon::Error);
}

int CCorvianDialog::OnLogoutResetReply(std::span<const uint8_t> frame, const ReplySender& sender) {
    const std::optional<StatusReply> reply = ParseStatusReply(frame);
    if (!reply) {
        LogMalformed("CMD_LOGOUT_RESET");
        return 0;
    }
    if (!IsFromSelectedDevice(sender, "CMD_LOGOUT_RESET") ||
        !MatchReply(CMD_LOGOUT_RESET, reply->firstText, std::nullopt, "CMD_LOGOUT_RESET").Answers())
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
