#include "transport/UdpSocket.h"

#include "transport/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <utility>

uint32_t g_nNextLocalPort = 12345;

namespace {

constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// The text as an IPv4 address in network order; false for anything that is
// not a dotted address.
bool ParseAddress(const std::string& text, in_addr& address) {
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

CUdpSocket CUdpSocket::Create() {
    return CUdpSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
}

uint16_t CUdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (!IsOpen() || getsockname(Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET)
        return 0;
    return ntohs(local.sin_port);
}

int CUdpSocket::SendTo(const std::string& address, uint16_t port,
                       std::span<const uint8_t> bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (!ParseAddress(address, to.sin_addr)) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        const ssize_t sent = sendto(Get(), bytes.data(), bytes.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno != EINTR)
            return -1;
    }
}

int OpenSearchSocket(const std::string& adapterIp, CUdpSocket& socket) {
    socket.Close();
    CUdpSocket created = CUdpSocket::Create();
    if (!created.IsOpen()) {
        LogMessage("InitSocket: create socket failed!\n");
        return 0;
    }

    const int enable = 1;
    if (setsockopt(created.Get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof(enable)) != 0)
        LogMessage("InitSocket: bind failed!,代码：%d\n", errno);
    // A search of a large plant brings a thousand replies within a few
    // milliseconds; the default receive buffer holds a few hundred. The
    // kernel caps the size at its own limit, and a refusal only costs room.
    const int receiveBuffer = kReceiveBufferBytes;
    setsockopt(created.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(g_nNextLocalPort & 0xFFFF));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Text that is no address is refused as an address no adapter has.
    const bool known = adapterIp.empty() || ParseAddress(adapterIp, local.sin_addr);
    if (!known ||
        bind(created.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        const int error = known ? errno : EADDRNOTAVAIL;
        LogMessage("InitSocket: bind failed!,代码：%d\n", error);
        errno = error; // for a caller that tries the next port
        return 0;      // created closes here
    }

    g_nNextLocalPort += 1;
    socket = std::move(created);
    return 1;
}
