#pragma once
// --deadline of apply and set: a moment counted from the program's start
// after which no controller is started and no write goes out, so that a
// caller that has given up (a task time-out) is not followed by a write.

#include <chrono>
#include <optional>

class CDeadline {
public:
    using Clock = std::chrono::steady_clock;

    CDeadline() = default; // never passes
    CDeadline(Clock::time_point start, double seconds)
        : m_at(start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds))) {}

    bool Passed() const { return m_at && Clock::now() >= *m_at; }

    // The most --deadline takes: far beyond any run, and well inside the clock's range.
    static constexpr double kMostSeconds = 366.0 * 24 * 3600;

private:
    std::optional<Clock::time_point> m_at;
};

inline constexpr const char* kNotStartedError = "not started: the deadline passed";
inline constexpr const char* kNotWrittenError = "not written: the deadline passed";
