#include "FaultInjector.h"

CFaultInjector::CFaultInjector(const FaultOptions& options, uint32_t seed)
    : m_options(options), m_engine(seed) {}

bool CFaultInjector::Draw(double probability, uint64_t& count) {
    // No draw for a fault that is off, so turning one fault on does not
    // change the others' sequence more than needed.
    if (probability <= 0.0)
        return false;
    const bool hit = probability >= 1.0 ||
                     std::uniform_real_distribution<double>(0.0, 1.0)(m_engine) < probability;
    if (hit)
        ++count;
    return hit;
}

std::chrono::milliseconds CFaultInjector::Delay() {
    if (m_options.delay.count() <= 0 && m_options.jitter.count() <= 0)
        return std::chrono::milliseconds{0};
    auto delay = m_options.delay;
    if (m_options.jitter.count() > 0)
        delay += std::chrono::milliseconds{
            std::uniform_int_distribution<int64_t>(0, m_options.jitter.count())(m_engine)};
    ++m_counts.delayed;
    return delay;
}
