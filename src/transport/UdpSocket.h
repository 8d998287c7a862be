#pragma once
// The search window's IPv4 UDP socket, and the way the window opens it: the
// broadcast option on, bound to the chosen adapter and to the next local port
// of the module.

#include "util/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Local port of the next bind in its low 16 bits; 12345 when the module is
// loaded, and one more after every successful bind.
extern uint32_t g_nNextLocalPort;

// Where search requests go. Sending there is only ever done inside a private
// network namespace.
inline constexpr char kSearchAddress[] = "255.255.255.255";
inline constexpr uint16_t kSearchPort = 5000;

// Owns one socket descriptor; move-only, closed when it goes.
class CUdpSocket {
public:
    CUdpSocket() = default;
    explicit CUdpSocket(int fd) : m_fd(fd) {}

    // A new IPv4 UDP socket (closed on exec), or a closed one with errno kept.
    static CUdpSocket Create();

    int Get() const { return m_fd.Get(); }
    bool IsOpen() const { return m_fd.IsOpen(); }
    void Close() { m_fd.Close(); }

    // The bound local port, 0 when closed or not bound.
    uint16_t LocalPort() const;

    // Sends bytes as one datagram to the dotted IPv4 address and port: the
    // number of bytes sent, or -1 with errno kept for the caller's log line
    // (EINVAL for text that is no dotted address).
    int SendTo(const std::string& address, uint16_t port, std::span<const uint8_t> bytes) const;

private:
    CFileDescriptor m_fd;
};

// Opens a new search socket into socket, replacing what it held: broadcast
// allowed, bound to adapterIp (any local address when empty) on the low 16
// bits of g_nNextLocalPort. 1 when bound (the counter then moves on by one),
// 0 when not: socket is then closed, the counter unchanged, the failure
// logged, and errno says why the bind failed. A receive thread still on the old socket must be
// moved off it first, so callers open into a fresh object and swap it in afterwards.
int OpenSearchSocket(const std::string& adapterIp, CUdpSocket& socket);
