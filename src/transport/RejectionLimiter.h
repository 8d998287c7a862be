#pragma once
// Keeps a flood of rejected datagrams from filling the log: the first 100 in
// a second keep their lines; the rest are counted by cause, and one line at
// the end of that second says how many went unlogged. Used by the receive
// thread alone, so it has no lock.

#include "protocol/ReplyScreen.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

class CRejectionLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLoggedPerSecond = 100;
    static constexpr auto kPeriod = std::chrono::seconds(1);

    // Whether this rejected datagram's lines are written; false counts it.
    bool Admit(ReplyRejection cause, Clock::time_point now);

    // Writes the count line of a second that has ended. The time until it is
    // due again while counts wait for their line, else none.
    std::optional<Clock::duration> Tick(Clock::time_point now);

private:
    void EndPeriod();

    std::optional<Clock::time_point> m_periodEnd; // none: no rejected datagram lately
    int m_nLogged = 0;
    std::array<uint64_t, kReplyRejectionCount> m_dropped{};
};
