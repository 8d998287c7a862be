#include "SimServer.h"

#include "Ipv4.h"
#include "ReplyFrame.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <unordered_set>

namespace {

// Enough for a burst of requests from many clients at once.
constexpr int kSocketBufferBytes = 1 << 20;
// One wake-up handles at most this many datagrams, so signals and due
// replies are never starved.
constexpr int kDatagramsPerWakeup = 256;
// Replies held back at one time, 65536; further delayed ones are discarded and counted as
// overflow.
constexpr size_t kMaxPending = 1 << 16;
// A reply waits this many times 100 ms for room in the send buffer.
constexpr int kSendAttempts = 20;
constexpr size_t kMaxReplyDatagram = kMaxReplyFrame + kEnvelopeHeaderSize;

// The requesters a simulator answers: loopback and the benchmarking range
// that scripts/testnet uses. Anything else is not ours to talk to.
bool IsTestRequester(uint32_t address) {
    constexpr uint32_t kLoopback = 0x7F000000;     // 127.0.0.0/8
    constexpr uint32_t kBenchmarking = 0xC6120000; // 198.18.0.0/15
    return (address & 0xFF000000) == kLoopback || (address & 0xFFFE0000) == kBenchmarking;
}

// One datagram's header: its peer, its one buffer and room for the packet
// information (the controller address it came to or goes from).
msghdr MessageHeader(sockaddr_in& peer, iovec& io, std::span<uint8_t> control) {
    // The header only points at the caller's peer, io and control, so all three must outlive it.
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    return message;
}

// Call this right after the failed call, before another one can change errno.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A controller's address must be this host's, or its replies could not
// carry it as their sender.
int CheckLocalAddress(uint32_t address, std::string& error) {
    // Binding a throwaway socket asks the kernel whether the address is local. Port 0 lets it
    // choose any free port, so a busy port cannot fail the test.
    CUniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe.Valid()) {
        error = SystemError("socket");
        return -1;
    }
    const sockaddr_in local = SocketAddress(address, 0);
    if (::bind(probe.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = FormatIpv4(address) +
                " is no address of this host: run inside scripts/testnet with enough --devices";
        return -1;
    }
    return 0;
}

// The signals are blocked before the descriptor is made: an unblocked SIGTERM would take its
// default action and end the process instead of waiting to be read. The descriptor is non-blocking
// so that HandleSignals can read until nothing is left.
int TakeSignals(CUniqueFd& signals, std::string& error) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        error = SystemError("sigprocmask");
        return -1;
    }
    signals.Reset(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals.Valid()) {
        error = SystemError("signalfd");
        return -1;
    }
    return 0;
}

int OpenSocket(CUniqueFd& socketFd, uint16_t port, std::string& error) {
    socketFd.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socketFd.Valid()) {
        error = SystemError("socket");
        return -1;
    }
    const int on = 1;
    const int bytes = kSocketBufferBytes;
    // The buffer sizes are a wish; the kernel may grant less.
    ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    // Unlike the buffer sizes this is required: one socket serves every controller, and only the
    // packet information tells which address a request was sent to.
    if (::setsockopt(socketFd.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        error = SystemError("IP_PKTINFO");
        return -1;
    }
    // Bound to any address, so datagrams for all the controllers' addresses and broadcasts arrive
    // on the same socket.
    const sockaddr_in any = SocketAddress(INADDR_ANY, port);
    if (::bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = SystemError("bind to port " + std::to_string(port));
        return -1;
    }
    return 0;
}

// The destination address of a received datagram, from its IP_PKTINFO.
uint32_t DestinationOf(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            // Copied out because the control data need not be aligned for the structure.
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination in the IP header, so a broadcast request yields the
            // broadcast address rather than the receiving interface's own.
            return ntohl(info.ipi_addr.s_addr);
        }
    }
    // Without packet information the datagram is treated as sent to 255.255.255.255.
    return INADDR_BROADCAST;
}

} // namespace

CSimServer::CSimServer(CPlant& plant, CFaultInjector& faults, ServerOptions options)
    : m_plant(plant), m_faults(faults), m_options(options) {}

int CSimServer::Open(std::string& error) {
    std::unordered_set<uint32_t> checked;
    for (const auto& controller : m_plant.Controllers()) {
        if (checked.insert(controller.m_nAddress).second &&
            CheckLocalAddress(controller.m_nAddress, error) != 0)
            return -1;
    }
    if (OpenSocket(m_socket, m_options.port, error) != 0 || TakeSignals(m_signals, error) != 0)
        return -1;
    if (m_options.readyFd >= 0) {
        CUniqueFd ready(m_options.readyFd);
        constexpr char kReady[] = "ready\n";
        if (::write(ready.Get(), kReady, sizeof kReady - 1) < 0)
            LogError(SystemError("--ready-fd"));
    }
    return 0;
}

// Returns 0 after a stop signal and -1 when poll fails.
int CSimServer::Run(const std::function<void()>& onStateRequest) {
    for (;;) {
        // Due replies go out before each wait. The clock is read again for the timeout because
        // sending may have taken time.
        SendDue(SimClock::now());
        std::array<pollfd, 2> fds{{{m_socket.Get(), POLLIN, 0}, {m_signals.Get(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), PollTimeout(SimClock::now()));
        if (ready < 0) {
            // An interrupted wait starts the round again, which also works out a fresh timeout.
            if (errno == EINTR)
                continue;
            LogError(SystemError("poll"));
            return -1;
        }
        // Signals are looked at before the socket, so a stop takes effect before more requests are
        // read. Replies still held back at that moment are not sent.
        if ((fds[1].revents & POLLIN) != 0 && !HandleSignals(onStateRequest))
            return 0;
        if ((fds[0].revents & POLLIN) != 0)
            ReceiveAll();
    }
}

// Reads until the queue is empty or the batch limit is reached. What remains keeps the socket
// readable, so the next poll returns at once.
void CSimServer::ReceiveAll() {
    // One byte more than a controller takes, so an oversized datagram shows.
    std::array<uint8_t, kMaxRequestDatagram + 1> buffer{};
    // Aligned for cmsghdr, since the CMSG macros access the bytes through that type.
    alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    for (int i = 0; i < kDatagramsPerWakeup; ++i) {
        // Built anew for each datagram because recvmsg overwrites the address and the lengths in
        // the header.
        sockaddr_in from{};
        iovec io{buffer.data(), buffer.size()};
        msghdr message = MessageHeader(from, io, control);
        const ssize_t received = ::recvmsg(m_socket.Get(), &message, MSG_DONTWAIT);
        if (received < 0) {
            // An empty queue is the normal end of a batch. After an interruption the batch also
            // ends, and poll reports the waiting datagram again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                LogError(SystemError("recvmsg"));
            return;
        }
        // Converted to host byte order here, the form IsTestRequester and SocketAddress work with
        // in this code.
        const ClientEndpoint requester{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        if (!IsTestRequester(requester.address)) {
            ++m_counts.ignoredRequesters;
            continue;
        }
        HandleDatagram(std::span(buffer).first(static_cast<size_t>(received)), requester,
                       DestinationOf(message));
    }
}

void CSimServer::HandleDatagram(std::span<const uint8_t> datagram, ClientEndpoint requester,
                                uint32_t destination) {
    // Traced before it is handled, so the request's line comes before those of its replies.
    if (m_options.trace != nullptr)
        m_options.trace->Write(TraceDirection::Request,
                               {requester.address, requester.port, destination, m_options.port},
                               datagram);
    // One arrival time serves both as the plant's current time and as the start of a search
    // record.
    const SimClock::time_point arrived = SimClock::now();
    const DatagramOutcome outcome =
        m_plant.HandleDatagram(datagram, requester, destination, arrived,
                               [&](const CController& controller, std::span<const uint8_t> frame) {
                                   Dispatch(controller, requester, frame);
                               });
    // kind is optional, and an empty one compares unequal to Search.
    if (outcome.kind == RequestKind::Search)
        NoteSearchAnswered(arrived, outcome.replies);
    if (m_options.quiet)
        return;
    const std::string from = FormatEndpoint(requester.address, requester.port);
    // The fault is tested first, then whether a kind was found; a request with neither reached no
    // controller.
    if (outcome.fault != RequestFault::None)
        Log("malformed request (" + std::string(RequestFaultName(outcome.fault)) + ") from " +
            from + ", " + std::to_string(datagram.size()) + " bytes: no answer");
    else if (outcome.kind)
        Log(std::string(RequestKindName(*outcome.kind)) + " from " + from + " to " +
            FormatIpv4(destination) + ": " + std::to_string(outcome.replies) + " replies");
    else
        Log("request from " + from + " to " + FormatIpv4(destination) + ": no controller there");
}

// The network's turn: the reply may be lost, spoiled, doubled or held back.
void CSimServer::Dispatch(const CController& controller, ClientEndpoint to,
                          std::span<const uint8_t> frame) {
    // A lost reply ends here, before the other faults are asked for and without being counted as
    // sent.
    if (m_faults.Drop())
        return;
    // Declared outside the block because frame may point into it until the reply is wrapped.
    ReplyBuffer spoiled{};
    // The caller's frame is read-only, so a copy is spoiled. This happens before wrapping, so the
    // envelope is built around the bad checksum and the error shows only once the reply is
    // unwrapped.
    if (m_faults.Corrupt()) {
        std::copy(frame.begin(), frame.end(), spoiled.begin());
        frame = std::span(spoiled).first(frame.size());
        CorruptChecksum(std::span(spoiled).first(frame.size()));
    }
    std::array<uint8_t, kMaxReplyDatagram> envelope{};
    const int size = CDeviceManager(0).Wrap(frame, envelope);
    if (size <= 0)
        return;
    const auto bytes = std::span<const uint8_t>(envelope).first(static_cast<size_t>(size));
    // The copies share one wrapped reply and carry identical bytes, but each asks for its own
    // delay, so with jitter the two can arrive at different times.
    const int copies = m_faults.Copies();
    for (int copy = 0; copy < copies; ++copy) {
        const auto delay = m_faults.Delay();
        if (delay.count() == 0) {
            Send(controller.m_nAddress, to, bytes);
        } else if (m_pending.size() >= kMaxPending) {
            ++m_counts.overflow;
        } else {
            // The envelope is a local array that ends with this call, so a held reply takes its
            // own bytes along.
            m_pending.emplace(SimClock::now() + delay,
                              Outgoing{controller.m_nAddress, to, {bytes.begin(), bytes.end()}});
        }
    }
}

// Keeps the latest searches only, dropping the oldest when the list is full. The end time is taken
// after the undelayed replies were sent; replies held back go out later and are not covered by it.
void CSimServer::NoteSearchAnswered(SimClock::time_point request, uint64_t replies) {
    const auto ns = [](SimClock::time_point at) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    };
    auto& searches = m_counts.searches;
    if (searches.size() >= kKeptSearchAnswers)
        searches.pop_front();
    searches.push_back({ns(request), ns(SimClock::now()), replies});
}

void CSimServer::SendDue(SimClock::time_point now) {
    // The earliest reply is first, so the loop can stop at one that is not yet due. now stays
    // fixed, so replies falling due meanwhile wait for the next round.
    while (!m_pending.empty() && m_pending.begin()->first <= now) {
        const Outgoing& outgoing = m_pending.begin()->second;
        Send(outgoing.source, outgoing.to, outgoing.bytes);
        // Erased only after sending, because outgoing refers into this entry.
        m_pending.erase(m_pending.begin());
    }
}

// Gives poll its timeout: -1 waits without limit when nothing is held, 0 returns at once for an
// overdue reply, and a wait of 1.2 ms becomes 2.
int CSimServer::PollTimeout(SimClock::time_point now) const {
    if (m_pending.empty())
        return -1;
    const auto wait = m_pending.begin()->first - now;
    if (wait <= SimClock::duration::zero())
        return 0;
    // Rounded up: waking early would only spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void CSimServer::Send(uint32_t source, ClientEndpoint to, std::span<const uint8_t> bytes) {
    sockaddr_in destination = SocketAddress(to.address, to.port);
    // iovec has no read-only form; sendmsg does not write to the bytes.
    iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) std::array<uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    msghdr message = MessageHeader(destination, io, control);
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counted when the buffer was sized.
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // On sending, ipi_spec_dst sets the source address, so the reply appears to come from the
    // controller. The interface index stays 0, which leaves the choice of interface to routing.
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    // A full send buffer is waited out for a while rather than lost at once.
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        // The trace line is written only after a successful send, so it lists replies that really
        // left.
        if (::sendmsg(m_socket.Get(), &message, 0) >= 0) {
            ++m_counts.sent;
            if (m_options.trace != nullptr)
                m_options.trace->Write(TraceDirection::Reply,
                                       {source, m_options.port, to.address, to.port}, bytes);
            return;
        }
        if (errno == EPERM) {
            // A packet filter took it: on the test network that is --loss,
            // a reply lost on its way like any other.
            ++m_counts.filtered;
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Waits up to 100 ms for room, so at most about 2 seconds over all attempts. The loop
            // handles no other request or signal meanwhile. An interrupted send uses up an attempt
            // too.
            pollfd out{m_socket.Get(), POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else if (errno != EINTR) {
            // Other errors are not retried.
            break;
        }
    }
    ++m_counts.failed;
    LogError(SystemError("sendmsg from " + FormatIpv4(source) + " to " +
                         FormatEndpoint(to.address, to.port)));
}

// Each read takes one signal, and the loop ends when the non-blocking descriptor has none left.
// Several SIGUSR1 arriving before a read merge into one, so they cause a single state request.
// False tells Run to stop.
bool CSimServer::HandleSignals(const std::function<void()>& onStateRequest) {
    signalfd_siginfo info{};
    while (::read(m_signals.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            // Calling an empty std::function would throw.
            if (onStateRequest)
                onStateRequest();
            continue;
        }
        // Only three signals are in the set, so what is neither SIGUSR1 nor SIGINT is SIGTERM.
        Log(std::string("stopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
        return false;
    }
    return true;
}

// For routine lines, which --quiet silences; failures call LogError directly and are printed
// regardless.
void CSimServer::Log(const std::string& line) const {
    if (!m_options.quiet)
        LogError(line);
}

void CSimServer::LogError(const std::string& line) {
    std::fprintf(stderr, "corvian-sim: %s\n", line.c_str());
}
