/*
 * Keeps the changing state of one simulated controller. A successful Login enters the client in a
 * list that IsLoggedIn searches and that Logout and Reboot shorten. Changing credentials or
 * storing a block acts at once: asking IsLoggedIn and IsSilent beforehand is left to the caller.
 */
#include "Controller.h"

#include <algorithm>

namespace {

// Indexed by the value of RequestKind, so the order must follow the enum.
constexpr std::array<const char*, kRequestKindCount> kKindNames = {
    "search", "login", "setPassword", "transmit", "logoutReset",
};

} // namespace

const char* RequestKindName(RequestKind kind) {
    return kKindNames[static_cast<size_t>(kind)];
}

void ControllerCounts::NoteArrival(RequestKind kind, SimClock::time_point at) {
    std::vector<int64_t>& kept = times[static_cast<size_t>(kind)];
    // Dropping the oldest before adding keeps at most kKeptRequestTimes entries: the ninth arrival
    // pushes out the first.
    if (kept.size() >= kKeptRequestTimes)
        kept.erase(kept.begin());
    kept.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

size_t CController::BlockSizeOf(uint8_t family) {
    // Each family value other than kFamilyCompact gets the full size.
    return family == kFamilyCompact ? kEthernetParamsCompactSize : kEthernetParamsSize;
}

std::vector<uint8_t> CController::DefaultBlock(uint8_t family, const MacBytes& mac) {
    if (family == kFamilyCompact) {
        const auto block = EncodeBlock(EthernetParamsCompact{});
        return {block.begin(), block.end()};
    }
    EthernetParams params;
    params.mac = mac;
    // The page's default 8001 is the firmware's own port, which no write may
    // keep: a plant as it comes is written as it is read.
    params.tcpPort = kDefaultTcpPort;
    const auto block = EncodeBlock(params);
    return {block.begin(), block.end()};
}

// The user is compared first, so when both texts are wrong the answer is kUserWrong.
uint8_t CController::Login(std::string_view user, std::string_view password,
                           ClientEndpoint client) {
    if (user != m_strUser)
        return ReplyStatus::kUserWrong;
    if (password != m_strPassword)
        return ReplyStatus::kPasswordWrong;
    // A client already in the list keeps its place, so logging in again does not make it younger.
    if (!IsLoggedIn(client)) {
        if (m_loggedIn.size() >= kMaxLoggedInClients)
            m_loggedIn.erase(m_loggedIn.begin());
        m_loggedIn.push_back(client);
    }
    return ReplyStatus::kAccepted;
}

// Both old texts must match, and one status covers either mismatch. Existing logins stay.
uint8_t CController::SetCredentials(std::string_view oldUser, std::string_view oldPassword,
                                    std::string_view newUser, std::string_view newPassword) {
    if (oldUser != m_strUser || oldPassword != m_strPassword)
        return ReplyStatus::kFailed;
    m_strUser = newUser;
    m_strPassword = newPassword;
    return ReplyStatus::kAccepted;
}

bool CController::IsLoggedIn(ClientEndpoint client) const {
    return std::find(m_loggedIn.begin(), m_loggedIn.end(), client) != m_loggedIn.end();
}

void CController::Logout(ClientEndpoint client) {
    std::erase(m_loggedIn, client);
}

void CController::Reboot(SimClock::time_point silentUntil) {
    m_loggedIn.clear();
    m_silentUntil = silentUntil;
}

bool CController::StoreBlock(std::span<const uint8_t> block) {
    // Measured against the current family, so the family must be set first. On false the old block
    // stays.
    if (block.size() != BlockSizeOf(m_byFamily))
        return false;
    m_block.assign(block.begin(), block.end());
    return true;
}
