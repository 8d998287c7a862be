#pragma once
// The simulator's socket loop: one UDP socket on port 5000 of every address,
// each reply sent from its controller's own address (IP_PKTINFO) to the
// requester's address and port. Signals arrive through a signalfd, delayed
// replies wait in a bounded queue, and nothing blocks but the one poll().

#include "FaultInjector.h"
#include "Plant.h"
#include "Trace.h"
#include "UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

inline constexpr uint16_t kControllerPort = 5000;

struct ServerOptions {
    uint16_t port = kControllerPort;
    bool quiet = false;
    int readyFd = -1;
    CTraceFile* trace = nullptr; // every request handled and reply sent, when set
};

// One search request answered: when it came and when the last of its
// replies went (not those held back by --delay), in nanoseconds of the
// steady clock, which on Linux is CLOCK_MONOTONIC and so the same in every
// process of the machine.
struct SearchAnswer {
    int64_t requestNs = 0;
    int64_t lastReplyNs = 0;
    uint64_t replies = 0;
};
inline constexpr size_t kKeptSearchAnswers = 16;

struct SendCounts {
    uint64_t sent = 0;
    uint64_t failed = 0;
    uint64_t filtered = 0;             // refused by a packet filter (scripts/testnet --loss)
    uint64_t overflow = 0;             // delayed replies dropped because the queue was full
    uint64_t ignoredRequesters = 0;    // datagrams from outside the test ranges
    std::deque<SearchAnswer> searches; // the latest kKeptSearchAnswers
};

class CSimServer {
public:
    CSimServer(CPlant& plant, CFaultInjector& faults, ServerOptions options);

    // Checks that every controller address belongs to this host, binds the
    // socket and takes over SIGTERM, SIGINT and SIGUSR1. 0, or -1 and why not.
    int Open(std::string& error);

    // Serves until SIGTERM or SIGINT; onStateRequest runs at each SIGUSR1.
    // 0 for a clean stop, -1 when the loop failed.
    int Run(const std::function<void()>& onStateRequest);

    const SendCounts& Counts() const { return m_counts; }

private:
    struct Outgoing {
        uint32_t source = 0;
        ClientEndpoint to;
        std::vector<uint8_t> bytes;
    };

    void ReceiveAll();
    void HandleDatagram(std::span<const uint8_t> datagram, ClientEndpoint requester,
                        uint32_t destination);
    void Dispatch(const CController& controller, ClientEndpoint to, std::span<const uint8_t> frame);
    void NoteSearchAnswered(SimClock::time_point request, uint64_t replies);
    void SendDue(SimClock::time_point now);
    int PollTimeout(SimClock::time_point now) const;
    void Send(uint32_t source, ClientEndpoint to, std::span<const uint8_t> bytes);
    // false when the loop is to stop.
    bool HandleSignals(const std::function<void()>& onStateRequest);
    void Log(const std::string& line) const;
    static void LogError(const std::string& line);

    CPlant& m_plant;
    CFaultInjector& m_faults;
    ServerOptions m_options;
    CUniqueFd m_socket;
    CUniqueFd m_signals;
    std::multimap<SimClock::time_point, Outgoing> m_pending;
    SendCounts m_counts;
};
