#pragma once
// When to send a request again: after a wait that follows the round trips
// measured on this run's link, as TCP's retransmission timer does (a
// smoothed round trip plus four times its variation, a small floor), doubled
// for each send of the same request and capped. Only the answers to a first
// send are measured: the answer to a request sent twice could answer either.
// Safe from every thread of the link.

#include <chrono>
#include <mutex>

class CRetransmitTimer {
public:
    using Duration = std::chrono::microseconds;
    static constexpr Duration kFloor{10'000};
    static constexpr Duration kFirstWait{50'000}; // before any round trip is known
    static constexpr Duration kCap{50'000};

    // The wait after the first send of a request.
    Duration FirstWait() const;
    // The wait after the send that follows one of `wait`.
    static Duration Backoff(Duration wait);
    void Measured(Duration roundTrip);

private:
    mutable std::mutex m_lock;
    bool m_bMeasured = false;
    Duration m_smoothed{0};
    Duration m_variation{0};
};
