#pragma once
// One simulated controller: what it reports about itself, what it stores,
// who is logged in to it, and how often each kind of request reached it.

#include "config/EthernetParams.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using SimClock = std::chrono::steady_clock;

// A requester: IPv4 address and UDP port, both in host order.
struct ClientEndpoint {
    uint32_t address = 0;
    uint16_t port = 0;

    bool operator==(const ClientEndpoint&) const = default;
};

enum class RequestKind { Search, Login, SetPassword, Transmit, LogoutReset };
inline constexpr size_t kRequestKindCount = 5;
const char* RequestKindName(RequestKind kind);

// Model families and the blocks they keep.
inline constexpr uint8_t kFamilyFull = 0;
inline constexpr uint8_t kFamilyCompact = 1;

// Texts the module reads from a reply count at most 100 bytes.
inline constexpr size_t kMaxReportedText = 100;
// Credentials travel as wire texts: at most 255 bytes.
inline constexpr size_t kMaxCredentialText = 255;
// A controller remembers this many logged-in clients; a further login
// pushes out the oldest.
inline constexpr size_t kMaxLoggedInClients = 16;

// Status bytes, as the module reads them.
namespace ReplyStatus {
inline constexpr uint8_t kAccepted = 0;
inline constexpr uint8_t kUserWrong = 1;     // login
inline constexpr uint8_t kPasswordWrong = 2; // login
inline constexpr uint8_t kFailed = 1;        // set password, log out or reset
inline constexpr uint8_t kNotLoggedIn = 1;   // transmit
inline constexpr uint8_t kRefused = 2;       // transmit: pack or block not taken
} // namespace ReplyStatus

// How many of the latest request times of each kind are kept.
inline constexpr size_t kKeptRequestTimes = 8;

struct ControllerCounts {
    std::array<uint64_t, kRequestKindCount> requests{};
    uint64_t silenced = 0; // requests left unanswered while rebooting
    uint64_t reboots = 0;  // reset requests with the parameter 0 answered
    uint64_t logouts = 0;  // reset requests with the parameter 1 answered
    // The latest arrival times per kind, oldest first, in milliseconds of
    // the simulator's steady clock: for checks of how requests are spaced.
    std::array<std::vector<int64_t>, kRequestKindCount> times;

    void NoteArrival(RequestKind kind, SimClock::time_point at);
};

class CController {
public:
    // The block of its family: 183 or 34 bytes.
    static size_t BlockSizeOf(uint8_t family);
    // The Modbus TCP port of a full block as it comes.
    static constexpr uint32_t kDefaultTcpPort = 502;
    // The page defaults, but for the TCP port; the full block carries the MAC.
    static std::vector<uint8_t> DefaultBlock(uint8_t family, const MacBytes& mac);

    uint8_t Login(std::string_view user, std::string_view password, ClientEndpoint client);
    uint8_t SetCredentials(std::string_view oldUser, std::string_view oldPassword,
                           std::string_view newUser, std::string_view newPassword);
    bool IsLoggedIn(ClientEndpoint client) const;
    void Logout(ClientEndpoint client);
    // Ends every login; the controller then answers nothing until silentUntil.
    void Reboot(SimClock::time_point silentUntil);
    bool IsSilent(SimClock::time_point now) const { return now < m_silentUntil; }
    // Stores a block of this controller's family; false for any other size.
    bool StoreBlock(std::span<const uint8_t> block);

    std::string m_strCpuId;
    std::string m_strName;
    MacBytes m_mac{};
    uint32_t m_nAddress = 0; // host order
    uint8_t m_byFamily = kFamilyFull;
    uint8_t m_byModel = kFamilyFull; // the model byte it reports; its family unless configured
    uint8_t m_byOemCode = 0;
    uint8_t m_byVariant = 0;
    std::array<uint8_t, 4> m_extra{};
    bool m_bExtension = true;
    // Goes silent for good when a write of its block reaches it, before
    // storing or answering it: a controller that loses power mid-write.
    bool m_bSilentOnWrite = false;
    std::string m_strUser;
    std::string m_strPassword;
    std::vector<uint8_t> m_block;

    std::vector<ClientEndpoint> m_loggedIn; // oldest first
    ControllerCounts m_counts;
    SimClock::time_point m_silentUntil{};
};
