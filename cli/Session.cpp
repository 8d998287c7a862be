#include "Session.h"

#include "Commands.h"
#include "CpuId.h"

#include <algorithm>

namespace {

constexpr int kRebootParameter = 0;
constexpr int kLogoutParameter = 1;

} // namespace

CSession::~CSession() {
    // The result is dropped, as a destructor has no caller to report it to.
    if (m_loggedIn)
        m_link.LogoutReset(m_device, kLogoutParameter);
}

std::string CSession::Login(const Credentials& credentials) {
    const ExchangeResult result = m_link.Login(m_device, credentials.user, credentials.password);
    if (result.outcome != ExchangeOutcome::Answered)
        return SendError("login", result);
    if (result.status != 0)
        return "login refused: " + LoginRefusal(result.status);
    m_loggedIn = true;
    return {};
}

// The tests run from the outside in: an exchange that failed, a status that refuses, a reply
// without data. ReadBlockReply therefore sees only non-empty data from an accepted request.
ReadBlockResult CSession::Read(Family family) {
    ReadBlockResult read;
    const std::vector<uint8_t> request = BuildReadRequest();
    const ExchangeResult result = m_link.Transmit(m_device, request);
    if (result.outcome != ExchangeOutcome::Answered)
        read.error = SendError("read", result);
    else if (result.status != 0)
        read.error = TransmitRefusal("read", result.status);
    else if (result.data.empty())
        read.error = "the controller answered the read without data";
    else
        read = ReadBlockReply(family, result.data);
    return read;
}

std::string CSession::Write(const CBlockValues& values, bool& unanswered) {
    const ExchangeResult result = m_link.Transmit(m_device, values.WriteRequest());
    unanswered = result.outcome == ExchangeOutcome::NoAnswer;
    if (unanswered)
        return "no answer to the write: the controller may hold the old block or the new "
               "one; check it with 'corvian show'";
    if (result.outcome != ExchangeOutcome::Answered)
        return SendError("write", result);
    if (result.status != 0)
        return TransmitRefusal("write", result.status);
    EthernetParams ignored;
    if (DecodePageReply(result.data, ignored) != PageReplyStatus::WriteAcknowledged)
        return "the write was answered with no acknowledgement";
    return {};
}

std::string CSession::Close(bool reboot) {
    if (!m_loggedIn)
        return {};
    // Cleared before the exchange, so a Close that fails is not followed by a second log-out from
    // the destructor. Closing again, or without a login, sends nothing and returns "".
    m_loggedIn = false;
    const char* what = reboot ? "reboot" : "log-out";
    const ExchangeResult result =
        m_link.LogoutReset(m_device, reboot ? kRebootParameter : kLogoutParameter);
    if (result.outcome != ExchangeOutcome::Answered)
        return SendError(what, result);
    if (result.status != 0)
        return std::string("the controller refused the ") + what + " (status " +
               std::to_string(result.status) + ")";
    return {};
}

CControllerAccess::CControllerAccess(const CommonOptions& common)
    : m_common(common), m_link(common.timing) {}

CControllerAccess::~CControllerAccess() {
    if (m_credentials)
        WipeSecret(m_credentials->password);
}

int CControllerAccess::ReadLogin(const LoginOptions& login) {
    std::string error;
    m_credentials = LoginCredentials(login, error);
    if (!m_credentials) {
        Complain(error);
        return kExitUsage;
    }
    return kExitDone;
}

int CControllerAccess::Find(const std::string& given) {
    const auto cpuId = ParseCpuIdArgument(given);
    if (!cpuId) {
        Complain("'" + given + "' is no CPU ID (text, or hex: and pairs of hex digits)");
        return kExitUsage;
    }
    if (const int opened = OpenLink(m_common, m_link); opened != kExitDone)
        return opened;
    const auto found = m_link.Search(
        OemCode(m_common), [&](const DeviceInfo& info) { return cpuId->Matches(info.cpuId); });
    const auto match = std::ranges::find_if(
        found, [&](const DeviceInfo& info) { return cpuId->Matches(info.cpuId); });
    if (match == found.end()) {
        const DeviceInfo* meant = CSpreadsheetMatcher(found).Find(*cpuId);
        Complain(cpuId->given + ": no such controller answered the search" +
                 (meant != nullptr
                      ? "; " + DescribeCpuId(meant->cpuId) + " did: " + kSpreadsheetHint
                      : std::string()));
        return kExitFailed;
    }
    m_device = *match;
    const auto known = FamilyOfModel(m_device.model);
    if (!known) {
        Complain(Label(m_device) + ": Unsupported modules (model " +
                 std::to_string(m_device.model) + ")");
        return kExitFailed;
    }
    m_family = *known;
    return kExitDone;
}

int CControllerAccess::LogIn(CSession& session) {
    if (const std::string error = session.Login(*m_credentials); !error.empty()) {
        Complain(Label(m_device) + ": " + error);
        return kExitFailed;
    }
    return kExitDone;
}
