#include "RetransmitTimer.h"

#include <algorithm>

CRetransmitTimer::Duration CRetransmitTimer::FirstWait() const {
    const std::lock_guard lock(m_lock);
    if (!m_bMeasured)
        return kFirstWait;
    // A slow plant's measured wait is kept even above the cap: sending
    // sooner than its answers can come only adds to its load.
    return std::max(kFloor, m_smoothed + 4 * m_variation);
}

CRetransmitTimer::Duration CRetransmitTimer::Backoff(Duration wait) {
    return std::max(wait, std::min(2 * wait, kCap));
}

void CRetransmitTimer::Measured(Duration roundTrip) {
    const std::lock_guard lock(m_lock);
    if (!m_bMeasured) {
        m_smoothed = roundTrip;
        m_variation = roundTrip / 2;
        m_bMeasured = true;
        return;
    }
    const Duration error = roundTrip > m_smoothed ? roundTrip - m_smoothed : m_smoothed - roundTrip;
    m_variation = (3 * m_variation + error) / 4;
    m_smoothed = (7 * m_smoothed + roundTrip) / 8;
}
