#pragma once
// A sink that keeps the datagrams for one consumer thread, which takes them
// in arrival order and waits for the next with a deadline: the command
// line's replies. The receive thread never waits on the consumer beyond a
// short append: the consumer swaps the whole of what came for an empty
// buffer and reads it without the lock. Records are packed at their real
// length, about 80 bytes for a search reply, so three broadcasts answered by
// 65,535 controllers take about 16 MB. Past the byte bound on what waits for
// the consumer, new datagrams are dropped and counted; with the buffer the
// consumer reads from, the queue holds at most twice the bound.

#include "transport/DatagramSink.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CDatagramQueue final : public CDatagramSink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kDefaultByteCapacity = size_t{32} * 1024 * 1024;

    explicit CDatagramQueue(size_t byteCapacity = kDefaultByteCapacity)
        : m_nByteCapacity(byteCapacity) {}

    // Receive thread.
    void OnDatagrams(std::span<const ReceivedDatagram> datagrams) override;

    // Consumer thread. The oldest datagram not yet taken into `into`, waiting
    // until the deadline for one to come; false when none came in time.
    bool Take(ReceivedDatagram& into, Clock::time_point deadline);
    // Drops everything not yet taken.
    void Clear();

    // Datagrams dropped because the queue was full, since it was made.
    uint64_t Dropped() const;

private:
    // Moves what came to the consumer's side; false when nothing came.
    bool Refill(Clock::time_point deadline);

    const size_t m_nByteCapacity;
    mutable std::mutex m_lock; // guards the three below
    std::condition_variable m_arrived;
    std::vector<uint8_t> m_incoming;
    uint64_t m_nDropped = 0;

    // The consumer's side.
    std::vector<uint8_t> m_taking;
    size_t m_nTakingAt = 0;
};
