#pragma once
// Ctrl-C while controllers are being written: the signal is held back (not
// handled), so that no exchange is cut off, and asked for between two
// controllers. Made before any thread starts, so that every thread holds it
// back too.

#include <signal.h>

class CInterruptHold {
public:
    CInterruptHold();
    ~CInterruptHold();
    CInterruptHold(const CInterruptHold&) = delete;
    CInterruptHold& operator=(const CInterruptHold&) = delete;

    // Whether SIGINT (or SIGTERM) came since the last ask; takes it.
    bool Arrived();

private:
    sigset_t m_held{};
    sigset_t m_before{};
    bool m_arrived = false;
};
