#include "WorkPool.h"

CWorkPool::CWorkPool(size_t threads, Work work) : m_work(std::move(work)) {
    m_threads.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Run(); });
}

CWorkPool::~CWorkPool() {
    Stop();
    for (std::thread& thread : m_threads)
        thread.join();
}

void CWorkPool::Add(size_t item) {
    const std::lock_guard lock(m_lock);
    if (m_bStopped)
        return;
    m_queue.push_back(item);
    ++m_nUnfinished;
    m_waiting.notify_one();
}

std::vector<size_t> CWorkPool::Stop() {
    const std::lock_guard lock(m_lock);
    m_bStopped = true;
    std::vector<size_t> dropped(m_queue.begin(), m_queue.end());
    m_nUnfinished -= m_queue.size();
    m_queue.clear();
    m_waiting.notify_all();
    m_finishedCv.notify_all();
    return dropped;
}

std::vector<size_t> CWorkPool::TakeFinished(Clock::time_point deadline) {
    std::unique_lock lock(m_lock);
    m_finishedCv.wait_until(lock, deadline, [&] { return !m_finished.empty(); });
    std::vector<size_t> finished;
    finished.swap(m_finished);
    return finished;
}

size_t CWorkPool::Unfinished() const {
    const std::lock_guard lock(m_lock);
    return m_nUnfinished;
}

void CWorkPool::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_waiting.wait(lock, [&] { return m_bStopped || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        const size_t item = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        m_work(item);
        lock.lock();
        m_finished.push_back(item);
        --m_nUnfinished;
        m_finishedCv.notify_one();
    }
}
