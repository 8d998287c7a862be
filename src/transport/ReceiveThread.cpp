#include "transport/ReceiveThread.h"

#include "transport/Log.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kLogLineSize = 100;

} // namespace

int CReceiveThread::Start(int socketFd, Sink sink) {
    if (m_thread.joinable())
        return 0;
    if (!m_wake.IsOpen()) {
        m_wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_wake.IsOpen())
            return 0;
    }
    DrainWake();
    {
        std::lock_guard guard(m_lock);
        m_nSocket = socketFd;
        m_nSocketInUse = m_nSocketChange;
        m_bStop = false;
    }
    m_sink = std::move(sink);
    try {
        m_thread = std::thread(&CReceiveThread::Run, this);
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void CReceiveThread::ReplaceSocket(int socketFd) {
    std::unique_lock guard(m_lock);
    m_nSocket = socketFd;
    const uint64_t change = ++m_nSocketChange;
    if (!m_thread.joinable() || OnOwnThread()) {
        // Nobody waits on the old socket: the thread is absent, or it is here,
        // in the sink, and takes the new one when it goes round again.
        m_nSocketInUse = change;
        return;
    }
    guard.unlock();
    Wake();
    guard.lock();
    m_socketTaken.wait(guard, [&] { return m_nSocketInUse == change || m_bStop; });
}

void CReceiveThread::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_socketTaken.notify_all();
    if (OnOwnThread())
        return;
    Wake();
    m_thread.join();
}

void CReceiveThread::Run() {
    std::array<uint8_t, kReceiveBufferSize> buffer{};
    int fd = -1;
    while (TakeSocket(fd)) {
        // With no usable socket the receive itself fails, as it should.
        if (fd >= 0 && !WaitForSocket(fd))
            continue;
        ReceiveOne(fd, buffer);
    }
}

bool CReceiveThread::TakeSocket(int& fd) {
    std::lock_guard guard(m_lock);
    if (m_bStop)
        return false;
    fd = m_nSocket;
    if (m_nSocketInUse != m_nSocketChange) {
        m_nSocketInUse = m_nSocketChange;
        m_socketTaken.notify_all();
    }
    return true;
}

bool CReceiveThread::WaitForSocket(int fd) {
    pollfd waits[2] = {{m_wake.Get(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true; // let the receive fail and report it, then pause
        if (waits[0].revents != 0) {
            DrainWake();
            return false;
        }
        return true;
    }
}

void CReceiveThread::ReceiveOne(int fd, std::span<uint8_t, kReceiveBufferSize> buffer) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof(from);
    // Never blocks: poll said a datagram is there, and a wake-up must not
    // wait behind a receive.
    const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
            return;
        LogMessage("接收数据出错,代码：%d\n", error);
        PauseAfterError();
        return;
    }

    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof(address));
    char line[kLogLineSize];
    std::snprintf(line, sizeof(line), "recv data from %s:%d, length = %d\n", address,
                  ntohs(from.sin_port), static_cast<int>(received));
    LogMessage("%s", line);
    if (received == 0)
        return;

    std::array<uint8_t, 4> sender{};
    std::memcpy(sender.data(), &from.sin_addr, sender.size());
    const ReceivedDatagram datagram = ReceivedDatagram::FromDatagram(
        sender, ntohs(from.sin_port), std::span(buffer).first(static_cast<size_t>(received)));
    m_sink(datagram);
}

void CReceiveThread::PauseAfterError() {
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(kErrorPauseMs);
    for (;;) {
        const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd wait{m_wake.Get(), POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready > 0) {
            DrainWake(); // stop or a new socket: the loop looks at both next
            return;
        }
        if (ready == 0 || errno != EINTR)
            return;
    }
}

void CReceiveThread::Wake() {
    const uint64_t one = 1;
    // Only fails when the counter is full, and then a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = write(m_wake.Get(), &one, sizeof(one));
}

void CReceiveThread::DrainWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(m_wake.Get(), &count, sizeof(count));
}
