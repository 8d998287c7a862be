#pragma once
// What the network does to the replies: it may lose them, spoil their
// checksum, deliver them twice and hold them back. Every draw comes from one
// seeded generator, so a run with the same seed and the same requests
// injects the same faults.

#include <chrono>
#include <cstdint>
#include <random>

struct FaultOptions {
    double drop = 0.0;      // share of replies lost
    double duplicate = 0.0; // share of replies sent twice
    double corrupt = 0.0;   // share of replies with a bad checksum
    std::chrono::milliseconds delay{0};
    std::chrono::milliseconds jitter{0}; // added to the delay, drawn from 0 to this
};

struct FaultCounts {
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t corrupted = 0;
    uint64_t delayed = 0;
};

class CFaultInjector {
public:
    CFaultInjector(const FaultOptions& options, uint32_t seed);

    bool Drop() { return Draw(m_options.drop, m_counts.dropped); }
    bool Corrupt() { return Draw(m_options.corrupt, m_counts.corrupted); }
    // 1, or 2 for a duplicated reply.
    int Copies() { return Draw(m_options.duplicate, m_counts.duplicated) ? 2 : 1; }
    // How long one copy is held back.
    std::chrono::milliseconds Delay();

    const FaultCounts& Counts() const { return m_counts; }

private:
    bool Draw(double probability, uint64_t& count);

    FaultOptions m_options;
    std::mt19937 m_engine;
    FaultCounts m_counts;
};
