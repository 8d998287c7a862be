#pragma once
// Loopback helpers for socket tests: free local ports, plain sockets on
// 127.0.0.1, and a receive that gives up after a while.

#include "transport/UdpSocket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

inline constexpr char kLoopback[] = "127.0.0.1";

// A socket bound to 127.0.0.1 on port (0: any free port), or a closed one.
inline CUdpSocket BindLoopback(uint16_t port = 0) {
    CUdpSocket socket = CUdpSocket::Create();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket.IsOpen() ||
        bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        return {};
    return socket;
}

// The first of count consecutive local ports that are free right now, so
// that tests running side by side do not bind each other's ports; 0 when
// none is found.
inline uint16_t FindFreePorts(int count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint16_t first = BindLoopback().LocalPort();
        if (first == 0 || first > 65535 - count)
            continue;
        bool allFree = true;
        std::vector<CUdpSocket> held;
        for (int i = 0; i < count && allFree; ++i) {
            held.push_back(BindLoopback(static_cast<uint16_t>(first + i)));
            allFree = held.back().IsOpen();
        }
        if (allFree)
            return first;
    }
    return 0;
}

// The next datagram on socket within timeoutMs, or none.
inline std::optional<std::vector<uint8_t>> ReceiveWithin(const CUdpSocket& socket, int timeoutMs) {
    pollfd wait{socket.Get(), POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) != 1)
        return std::nullopt;
    std::vector<uint8_t> bytes(2048);
    const ssize_t received = recv(socket.Get(), bytes.data(), bytes.size(), 0);
    if (received < 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(received));
    return bytes;
}
