#pragma once
// Work on many controllers at once: items (the indexes of a command's
// controllers) are handed in as they become known, up to `threads` of them
// are worked on at a time, each wholly on one thread, and the command's own
// thread learns which have finished so that it can report them in its own
// order. Made after CInterruptHold, so that its threads hold Ctrl-C back too.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CWorkPool {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void(size_t item)>;

    CWorkPool(size_t threads, Work work);
    // Waits for the items in work; those not yet taken are dropped.
    ~CWorkPool();
    CWorkPool(const CWorkPool&) = delete;
    CWorkPool& operator=(const CWorkPool&) = delete;

    void Add(size_t item);
    // No item is taken from here on: returns those that were waiting.
    std::vector<size_t> Stop();
    // The items finished since the last call, waiting until the deadline
    // for one when none has.
    std::vector<size_t> TakeFinished(Clock::time_point deadline);
    // Items handed in and not yet finished.
    size_t Unfinished() const;

private:
    void Run();

    Work m_work;
    mutable std::mutex m_lock;         // guards everything below but the threads
    std::condition_variable m_waiting; // an item waits, or the pool stops
    std::condition_variable m_finishedCv;
    std::deque<size_t> m_queue;
    std::vector<size_t> m_finished;
    size_t m_nUnfinished = 0;
    bool m_bStopped = false;
    std::vector<std::thread> m_threads;
};
