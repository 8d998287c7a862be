#pragma once
// Where the user-interface thread's time goes while it works through received
// datagrams. A window given one adds to it; without one (the normal case)
// each measuring point is a single test of a null pointer.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

enum class ReplyPhase : size_t {
    Queue,      // taking records off the received queue
    Parse,      // unwrapping, checking and reading the frame, the listed-CPU-ID test
    Log,        // the log lines of each datagram, their hexadecimal texts included
    ListInsert, // rows into the list view, device entries
    Count,
};

struct ReplyTimings {
    std::array<std::chrono::nanoseconds, static_cast<size_t>(ReplyPhase::Count)> spent{};
    uint64_t records = 0;

    std::chrono::nanoseconds& operator[](ReplyPhase phase) {
        return spent[static_cast<size_t>(phase)];
    }
};

// Adds the time from its construction to its end to one phase.
class CPhaseTimer {
public:
    CPhaseTimer(ReplyTimings* timings, ReplyPhase phase) : m_timings(timings), m_phase(phase) {
        if (m_timings != nullptr)
            m_start = std::chrono::steady_clock::now();
    }
    ~CPhaseTimer() {
        if (m_timings != nullptr)
            (*m_timings)[m_phase] += std::chrono::steady_clock::now() - m_start;
    }
    CPhaseTimer(const CPhaseTimer&) = delete;
    CPhaseTimer& operator=(const CPhaseTimer&) = delete;

private:
    ReplyTimings* m_timings;
    ReplyPhase m_phase;
    std::chrono::steady_clock::time_point m_start{};
};
