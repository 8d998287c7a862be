#pragma once
// The tests' side of the wire: a UDP socket on the test network's client
// address that sends the module's own requests (CDeviceManager) to the
// broadcast address, or raw datagrams, and receives replies with a timeout.
// Every receive is bounded in time, so no test can hang on a silent peer.

#include "UniqueFd.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kBroadcastAddress = 0xFFFFFFFF;
inline constexpr uint16_t kSimControllerPort = 5000;

struct ReceivedReply {
    uint32_t sender = 0; // host order
    uint16_t senderPort = 0;
    std::vector<uint8_t> datagram;
    std::vector<uint8_t> frame; // unwrapped; empty when the envelope did not unwrap
    int check = -1;             // CheckFrame of the frame

    uint8_t Code() const { return frame.size() > 2 ? frame[2] : 0; }
    uint16_t Transaction() const {
        return frame.size() > 4 ? static_cast<uint16_t>(frame[3] << 8 | frame[4]) : 0;
    }
    std::array<uint8_t, 4> SenderBytes() const;
};

class CTestClient {
public:
    // Binds to the address (host order; TESTNET_CLIENT when 0) and port (any
    // when 0) with broadcasting allowed. 0, or -1 and why not.
    int Open(std::string& error, uint32_t address = 0, uint16_t port = 0);

    uint16_t Port() const { return m_port; }
    uint16_t Transaction() const { return m_wTransaction; }

    bool SendDatagram(std::span<const uint8_t> datagram, uint32_t to = kBroadcastAddress);
    // Wraps the frame in an envelope first.
    bool SendFrame(std::span<const uint8_t> frame, uint32_t to = kBroadcastAddress);

    // The module's requests, with this client's transaction number.
    bool Search(uint32_t to = kBroadcastAddress);
    bool Login(const std::string& cpuId, std::string_view user, std::string_view password);
    bool SetPassword(const std::string& cpuId, std::string_view oldUser,
                     std::string_view oldPassword, std::string_view newUser,
                     std::string_view newPassword);
    // Packs a page request (0D, command, ...) as the transmit operation does.
    bool Transmit(const std::string& cpuId, std::span<const uint8_t> pageRequest);
    bool LogoutReset(const std::string& cpuId, int parameter);

    // The next datagram, or nothing within the timeout.
    std::optional<ReceivedReply> Receive(std::chrono::milliseconds timeout);
    // Datagrams until `count` arrived or the time is up.
    std::vector<ReceivedReply> ReceiveUpTo(size_t count, std::chrono::milliseconds timeout);

private:
    CUniqueFd m_socket;
    uint16_t m_port = 0;
    uint16_t m_wTransaction = 0;
};
