/*
 * Sends requests and reads replies through one UDP socket. Open comes first: it binds the socket
 * and draws the transaction number that every CDeviceManager here is made with. A request method
 * has CDeviceManager build a frame in a local buffer, SendFrame wraps it in an envelope, and
 * SendDatagram sends that to the simulator's port. Receive goes the other way, from datagram to
 * unwrapped and checked frame. A true from a request method means only that the datagram was sent;
 * the answer must be fetched with Receive or ReceiveUpTo.
 */
#include "TestClient.h"

#include "Ipv4.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A search to a thousand controllers brings a thousand replies at once.
constexpr int kReceiveBufferBytes = 4 << 20;
// Request buffers as the module's operations use them.
constexpr size_t kRequestBuffer = 512;
constexpr size_t kMaxDatagram = 2048;

} // namespace

std::array<uint8_t, 4> ReceivedReply::SenderBytes() const {
    return {static_cast<uint8_t>(sender >> 24), static_cast<uint8_t>(sender >> 16),
            static_cast<uint8_t>(sender >> 8), static_cast<uint8_t>(sender)};
}

int CTestClient::Open(std::string& error, uint32_t address, uint16_t port) {
    if (address == 0) {
        const char* client = std::getenv("TESTNET_CLIENT");
        const auto parsed = client != nullptr ? ParseIpv4(client) : std::nullopt;
        if (!parsed) {
            error = "TESTNET_CLIENT is not set: not inside scripts/testnet";
            return -1;
        }
        address = *parsed;
    }
    m_socket.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!m_socket.Valid()) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Without SO_BROADCAST, the kernel refuses to send to the default destination 255.255.255.255.
    const int on = 1;
    const int bytes = kReceiveBufferBytes;
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in local = SocketAddress(address, port);
    if (::bind(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = "bind to " + FormatEndpoint(address, port) + ": " + std::strerror(errno);
        return -1;
    }
    // With port 0 the kernel picks one at bind, so the real number is read back from the socket.
    socklen_t length = sizeof local;
    ::getsockname(m_socket.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
    m_wTransaction = DrawTransaction();
    return 0;
}

bool CTestClient::SendDatagram(std::span<const uint8_t> datagram, uint32_t to) {
    const sockaddr_in destination = SocketAddress(to, kSimControllerPort);
    const ssize_t sent =
        ::sendto(m_socket.Get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    return sent == static_cast<ssize_t>(datagram.size());
}

bool CTestClient::SendFrame(std::span<const uint8_t> frame, uint32_t to) {
    std::array<uint8_t, kRequestBuffer + 3> envelope{};
    const int size = CDeviceManager(m_wTransaction).Wrap(frame, envelope);
    return size > 0 && SendDatagram(std::span(envelope).first(static_cast<size_t>(size)), to);
}

bool CTestClient::Search(uint32_t to) {
    std::array<uint8_t, kRequestBuffer> frame{};
    const int size = CDeviceManager(m_wTransaction).BuildSearch(frame);
    return size > 0 && SendFrame(std::span(frame).first(static_cast<size_t>(size)), to);
}

bool CTestClient::Login(const std::string& cpuId, std::string_view user,
                        std::string_view password) {
    std::array<uint8_t, kRequestBuffer> frame{};
    // SendFrame gets no destination here, so the login is broadcast, and cpuId is the only thing
    // that names a controller.
    const int size = CDeviceManager(m_wTransaction, cpuId).GenLoginData(user, password, frame);
    return size > 0 && SendFrame(std::span(frame).first(static_cast<size_t>(size)));
}

bool CTestClient::SetPassword(const std::string& cpuId, std::string_view oldUser,
                              std::string_view oldPassword, std::string_view newUser,
                              std::string_view newPassword) {
    std::array<uint8_t, kRequestBuffer> frame{};
    const int size = CDeviceManager(m_wTransaction, cpuId)
                         .BuildSetPassword(oldUser, oldPassword, newUser, newPassword, frame);
    return size > 0 && SendFrame(std::span(frame).first(static_cast<size_t>(size)));
}

bool CTestClient::Transmit(const std::string& cpuId, std::span<const uint8_t> pageRequest) {
    // The page request lies in a zero-filled 512-byte buffer, as the pages
    // hand it out.
    std::array<uint8_t, kRequestBuffer> request{};
    // A request of exactly 512 bytes still fits; a longer one would be copied past the end of the
    // buffer.
    if (pageRequest.size() > request.size())
        return false;
    std::copy(pageRequest.begin(), pageRequest.end(), request.begin());
    const CDeviceManager manager(m_wTransaction, cpuId, 1);
    std::array<uint8_t, kRequestBuffer> pack{};
    int packLength = 0;
    // The whole 512-byte buffer is passed, zeros included, not just the bytes of pageRequest.
    // Success is exactly 1 here, while the Build calls return a size; the length comes back in
    // packLength.
    if (manager.PackPageRequest(request, pack, packLength) != 1)
        return false;
    std::array<uint8_t, kRequestBuffer> frame{};
    const int size =
        manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    return size > 0 && SendFrame(std::span(frame).first(static_cast<size_t>(size)));
}

bool CTestClient::LogoutReset(const std::string& cpuId, int parameter) {
    std::array<uint8_t, kRequestBuffer> frame{};
    const int size = CDeviceManager(m_wTransaction, cpuId).BuildLogoutReset(parameter, frame);
    return size > 0 && SendFrame(std::span(frame).first(static_cast<size_t>(size)));
}

std::optional<ReceivedReply> CTestClient::Receive(std::chrono::milliseconds timeout) {
    pollfd readable{m_socket.Get(), POLLIN, 0};
    // A negative timeout would make poll wait without end; ReceiveUpTo passes only positive ones.
    // A poll error counts as nothing received.
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    std::array<uint8_t, kMaxDatagram> buffer{};
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // poll may report a datagram that the kernel then drops, for example for a bad checksum.
    // MSG_DONTWAIT makes that a failed read instead of a wait past the timeout.
    const ssize_t received = ::recvfrom(m_socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0)
        return std::nullopt;
    ReceivedReply reply;
    reply.sender = ntohl(from.sin_addr.s_addr);
    reply.senderPort = ntohs(from.sin_port);
    reply.datagram.assign(buffer.begin(), buffer.begin() + received);
    std::array<uint8_t, kMaxDatagram> frame{};
    const int size = CDeviceManager(m_wTransaction).Unwrap(reply.datagram, frame);
    // A datagram that does not unwrap is still returned, with an empty frame and check at -1, so
    // that a test can look at the raw bytes.
    if (size > 0) {
        reply.frame.assign(frame.begin(), frame.begin() + size);
        reply.check = CheckFrame(reply.frame);
    }
    return reply;
}

std::vector<ReceivedReply> CTestClient::ReceiveUpTo(size_t count,
                                                    std::chrono::milliseconds timeout) {
    std::vector<ReceivedReply> replies;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (replies.size() < count) {
        // One deadline covers all the replies, so each wait gets only the time that is left.
        // Rounding up turns 0.4 ms into 1; rounding down would give 0 and end the loop early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        auto reply = Receive(left);
        if (!reply)
            break;
        replies.push_back(std::move(*reply));
    }
    return replies;
}
