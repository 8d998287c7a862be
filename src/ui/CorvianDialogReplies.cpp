// Reply processing of the search window: every received datagram is
// understood here, on the user-interface thread.

#include "module/CorvianApp.h"

#include "platform/ListViewCtrl.h"
#include "platform/QtText.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "protocol/ReplyParser.h"
#include "protocol/ReplyScreen.h"
#include "protocol/ScreenedReply.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/ConfigWindow.h"
#include "ui/CorvianDialog.h"
#include "ui/ReplyTimings.h"
#include "ui/controls/BasicDialog.h"
#include "util/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr int kMinimumRecordLength = 7;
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

// The row's texts made in place: a large plant lists tens of thousands.
class IndexText {
public:
    explicit IndexText(int value) {
        m_nLength = static_cast<size_t>(std::to_chars(m_text.begin(), m_text.end(), value).ptr -
                                        m_text.begin());
    }
    std::string_view View() const { return {m_text.data(), m_nLength}; }

private:
    std::array<char, 12> m_text{};
    size_t m_nLength = 0;
};

// "%d.%d.%d.%d", first byte first.
class AddressText {
public:
    explicit AddressText(const std::array<uint8_t, 4>& address) {
        char* at = m_text.begin();
        for (size_t i = 0; i < address.size(); ++i) {
            if (i > 0)
                *at++ = '.';
            at = std::to_chars(at, m_text.end(), address[i]).ptr;
        }
        m_nLength = static_cast<size_t>(at - m_text.begin());
    }
    std::string_view View() const { return {m_text.data(), m_nLength}; }

private:
    std::array<char, 16> m_text{};
    size_t m_nLength = 0;
};

// "%02X-%02X-%02X-%02X-%02X-%02X", first byte first.
class MacText {
public:
    explicit MacText(const std::array<uint8_t, 6>& mac) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < mac.size(); ++i) {
            m_text[i * 3] = kDigits[mac[i] >> 4];
            m_text[i * 3 + 1] = kDigits[mac[i] & 0x0F];
            if (i + 1 < mac.size())
                m_text[i * 3 + 2] = '-';
        }
    }
    std::string_view View() const { return {m_text.data(), m_text.size() - 1}; }

private:
    std::array<char, 18> m_text{};
};

void LogMalformed(const char* reply) {
    LogMessage("%s: reply fields run past the checksum, dropped\n", reply);
}

} // namespace

int CCorvianDialog::OnRecvData(const ReceivedDatagram& datagram) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only its frame's bytes are read
    ScreenedReply screened;
    ScreenReply(datagram, TheApp().GetOemCode(), screened);
    const int result = OnRecvData(datagram.record, datagram.Count(), datagram.senderPort, screened);
    SubmitRecvLog();
    if (result == 1)
        UpdateData(false);
    return result;
}

int CCorvianDialog::OnRecvData(const RECVDATA& record) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): only its frame's bytes are read
    ScreenedReply screened;
    ScreenRecord(record, record.Length(), TheApp().GetOemCode(), screened);
    const int result = OnRecvData(record, record.Length(), 0, screened);
    SubmitRecvLog();
    if (result == 1)
        UpdateData(false);
    return result;
}

int CCorvianDialog::OnRecvData(const RECVDATA& record, int count, uint16_t senderPort,
                               const ScreenedReply& screened) {
    if (count < kMinimumRecordLength) {
        SubmitRecvLog(); // the lines of the datagrams before come first
        LogMessage("OnRecvData: 接收到的数据长度不足,len = %d\n", count);
        return 0;
    }
    // The bytes go to the log as they are; its writer makes their text. The
    // count includes the four sender bytes, so the envelope may announce up
    // to four bytes more than the datagram had; they read as the record's
    // zeros, as screening read them.
    const size_t shown = std::min<size_t>(static_cast<size_t>(count), RECVDATA::kDataCapacity);
    const int length = screened.frameLength;
    const std::span<const uint8_t> frame = screened.Frame();
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        m_recvLog.AddFields("解密前: 长度: %d, 数据: %s\n", count,
                            LogField::Hex(record.Data().first(shown)));
        m_recvLog.AddFields("解密后: 长度: %d, 数据: %s\n", length, LogField::Hex(frame));
        if (!screened.checked) {
            m_recvLog.AddFields("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length,
                                LogField::Hex(frame));
            EndRecvLog();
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
        if (OnSearchReply(screened, sender) == 0) {
            EndRecvLog();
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
        m_recvLog.AddFields("接收到的存档数据: %s\n",
                            LogField::Hex(std::span(record.bytes).subspan(2, archived)));
    }
    EndRecvLog();
    return 1;
}

void CCorvianDialog::SubmitRecvLog() {
    const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
    m_recvLog.Submit();
    m_nRecvLogDatagrams = 0;
}

void CCorvianDialog::EndRecvLog() {
    // The lines of a few datagrams go to the log together: one turn of its
    // lock and one reading of the clock for them all. Whatever this thread
    // logs otherwise hands them over first, so their order stays.
    if (++m_nRecvLogDatagrams >= kRecvLogDatagrams)
        SubmitRecvLog();
}

int CCorvianDialog::OnSearchReply(const ScreenedReply& screened, const ReplySender& sender) {
    // Read where the datagram came in; only the listed-CPU-ID test is left.
    const std::optional<DeviceInfo>& info = screened.search;
    std::optional<size_t> listed;
    {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Parse);
        if (info)
            listed = m_listedCpuIds.Find(info->cpuId);
    }
    if (!info) {
        m_recvLog.AddFields("%s: reply fields run past the checksum, dropped\n", "CMD_SEARCH");
        return 0;
    }
    // A reply without the extension carries no OEM code to check.
    if (screened.rejection == ReplyRejection::ForeignOem) {
        m_recvLog.AddFields("oemid %d is invalid\n", static_cast<int>(info->oemCode));
        return 0;
    }
    if (listed) {
        const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::Log);
        m_recvLog.AddFields("cpuid %s is exist\n", info->cpuId.c_str());
        LogCpuIdConflict(*info, *listed);
        return 0;
    }
    const CPhaseTimer timer(m_pReplyTimings, ReplyPhase::ListInsert);
    ListDevice(*info, sender.port);
    return 1;
}

void CCorvianDialog::LogCpuIdConflict(const DeviceInfo& info, size_t listedRow) {
    // Two addresses claiming one CPU ID: one of them is not who it says.
    if (listedRow >= m_rowAddresses.size() || m_rowAddresses[listedRow] == info.address)
        return;
    m_recvLog.AddFields("cpuid %s: listed from %s, also claimed by %s; the first is kept\n",
                        info.cpuId.c_str(), FormatAddress(m_rowAddresses[listedRow]).c_str(),
                        FormatAddress(info.address).c_str());
}

void CCorvianDialog::ListDevice(const DeviceInfo& info, uint16_t senderPort) {
    ++g_nDeviceCount;
    const IndexText index(g_nDeviceCount);
    const AddressText address(info.address);
    const MacText mac(info.mac);
    const std::array<ListItemText, 5> cells = {{
        {index.View()},
        {info.name, true},
        {address.View()},
        {mac.View()},
        {info.cpuId, true},
    }};
    CModelInfoObj* entry =
        m_lists.AddDeviceEntry(info.model, info.oemCode, info.variant, info.extra.data());
    const int row = m_listDevices->AppendItem(cells, reinterpret_cast<uintptr_t>(entry));
    // Rows are only ever appended, so the row's position indexes its bytes.
    m_rowCpuIds.resize(static_cast<size_t>(row) + 1);
    m_rowCpuIds[static_cast<size_t>(row)] = info.cpuId;
    m_rowPorts.resize(static_cast<size_t>(row) + 1);
    m_rowPorts[static_cast<size_t>(row)] = senderPort;
    m_rowAddresses.resize(static_cast<size_t>(row) + 1);
    m_rowAddresses[static_cast<size_t>(row)] = info.address;
    m_listedCpuIds.Add(info.cpuId, static_cast<size_t>(row));
}

void CCorvianDialog::LogSharedAddresses() {
    if (m_bSharedAddressesLogged)
        return;
    m_bSharedAddressesLogged = true;
    // Counted once, at the end, rather than for every row: the rows'
    // addresses in order, each with its row, so that the lines follow the list.
    struct Listed {
        std::array<uint8_t, 4> address;
        size_t row;
    };
    std::vector<Listed> listed;
    listed.reserve(m_rowAddresses.size());
    for (size_t row = 0; row < m_rowAddresses.size(); ++row)
        listed.push_back({m_rowAddresses[row], row});
    std::ranges::sort(listed, [](const Listed& a, const Listed& b) {
        return a.address != b.address ? a.address < b.address : a.row < b.row;
    });
    struct Shared {
        size_t firstRow;
        std::array<uint8_t, 4> address;
        int count;
    };
    std::vector<Shared> shared;
    for (size_t at = 0; at < listed.size();) {
        size_t end = at + 1;
        while (end < listed.size() && listed[end].address == listed[at].address)
            ++end;
        if (end - at > 1)
            shared.push_back({listed[at].row, listed[at].address, static_cast<int>(end - at)});
        at = end;
    }
    std::ranges::sort(shared, {}, &Shared::firstRow);
    for (const Shared& address : shared)
        LogMessage("%d controllers share %s\n", address.count,
                   FormatAddress(address.address).c_str());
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
