/*
 * Passes datagrams from the receive thread to one consumer through two byte buffers. Arrivals are
 * packed into the incoming buffer under the lock; the consumer unpacks from its own buffer and
 * swaps the two once that is used up. Take and Clear touch the consumer's buffer unlocked, so both
 * belong on that one thread.
 */
#include "transport/DatagramQueue.h"

#include "transport/PackedDatagram.h"

#include <utility>

void CDatagramQueue::OnDatagrams(std::span<const ReceivedDatagram> datagrams) {
    if (datagrams.empty())
        return;
    {
        std::lock_guard guard(m_lock);
        for (const ReceivedDatagram& datagram : datagrams) {
            // Goes on after a drop, since a shorter datagram later in the span may still fit.
            if (m_incoming.size() + PackedSize(datagram) > m_nByteCapacity) {
                ++m_nDropped;
                continue;
            }
            AppendPacked(m_incoming, datagram);
        }
    }
    m_arrived.notify_one();
}

bool CDatagramQueue::Take(ReceivedDatagram& into, Clock::time_point deadline) {
    if (m_nTakingAt >= m_taking.size() && !Refill(deadline))
        return false;
    const size_t taken = UnpackDatagram(std::span(m_taking).subspan(m_nTakingAt), into);
    // A record that does not unpack ends the whole buffer, so the next Take refills.
    m_nTakingAt = taken == 0 ? m_taking.size() : m_nTakingAt + taken;
    return taken != 0;
}

bool CDatagramQueue::Refill(Clock::time_point deadline) {
    m_taking.clear(); // keeps its memory: it becomes the next incoming buffer
    m_nTakingAt = 0;
    std::unique_lock guard(m_lock);
    if (!m_arrived.wait_until(guard, deadline, [&] { return !m_incoming.empty(); }))
        return false;
    std::swap(m_taking, m_incoming);
    return true;
}

void CDatagramQueue::Clear() {
    m_taking.clear();
    m_nTakingAt = 0;
    std::lock_guard guard(m_lock);
    m_incoming.clear();
}

uint64_t CDatagramQueue::Dropped() const {
    std::lock_guard guard(m_lock);
    return m_nDropped;
}
