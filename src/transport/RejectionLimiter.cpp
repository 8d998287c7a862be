/*
 * Rations log lines within a one-second window that opens at a rejection, not on whole clock
 * seconds. Admit spends the window's allowance and counts the excess; Tick tells the caller how
 * long it may sleep. Either closes an expired window through EndPeriod, so whichever runs first
 * writes the count line.
 */
#include "transport/RejectionLimiter.h"

#include "transport/Log.h"

#include <numeric>

bool CRejectionLimiter::Admit(ReplyRejection cause, Clock::time_point now) {
    // Closing the old window first keeps this rejection out of its counts.
    if (m_periodEnd && now >= *m_periodEnd)
        EndPeriod();
    if (!m_periodEnd) {
        m_periodEnd = now + kPeriod;
        m_nLogged = 0;
    }
    if (m_nLogged < kLoggedPerSecond) {
        ++m_nLogged;
        return true;
    }
    ++m_dropped[static_cast<size_t>(cause)];
    return false;
}

std::optional<CRejectionLimiter::Clock::duration> CRejectionLimiter::Tick(Clock::time_point now) {
    if (!m_periodEnd)
        return std::nullopt;
    if (now >= *m_periodEnd) {
        EndPeriod();
        return std::nullopt;
    }
    // With nothing dropped no timed wake-up is needed. After 250 rejections 150 wait, and 0.4 s
    // into the window the result is 0.6 s.
    const uint64_t waiting = std::accumulate(m_dropped.begin(), m_dropped.end(), uint64_t{0});
    if (waiting == 0)
        return std::nullopt;
    return *m_periodEnd - now;
}

void CRejectionLimiter::EndPeriod() {
    m_periodEnd.reset();
    const uint64_t total = std::accumulate(m_dropped.begin(), m_dropped.end(), uint64_t{0});
    // The counts are all zero here, so skipping the reset below is harmless.
    if (total == 0)
        return;
    const auto count = [&](ReplyRejection cause) {
        return static_cast<unsigned long long>(m_dropped[static_cast<size_t>(cause)]);
    };
    LogMessage("recv: %llu rejected datagrams not logged in the last second (%s %llu, %s %llu, "
               "%s %llu, %s %llu, %s %llu)\n",
               static_cast<unsigned long long>(total), RejectionName(ReplyRejection::Unwrap),
               count(ReplyRejection::Unwrap), RejectionName(ReplyRejection::Checksum),
               count(ReplyRejection::Checksum), RejectionName(ReplyRejection::Fields),
               count(ReplyRejection::Fields), RejectionName(ReplyRejection::CommandCode),
               count(ReplyRejection::CommandCode), RejectionName(ReplyRejection::ForeignOem),
               count(ReplyRejection::ForeignOem));
    m_dropped.fill(0);
}
