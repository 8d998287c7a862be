#include "Interrupt.h"

#include <ctime>

CInterruptHold::CInterruptHold() {
    sigemptyset(&m_held);
    sigaddset(&m_held, SIGINT);
    sigaddset(&m_held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_held, &m_before);
}

CInterruptHold::~CInterruptHold() {
    // A signal still held would act at once when let through: it is taken
    // first, so that the run ends by its own exit status.
    Arrived();
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

bool CInterruptHold::Arrived() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 &&
        (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1)) {
        const timespec none{0, 0};
        while (sigtimedwait(&m_held, nullptr, &none) > 0) {
        }
        m_arrived = true;
    }
    return m_arrived;
}
