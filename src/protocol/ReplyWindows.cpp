/*
 * Counts, per command code, how many replies may still be accepted. Open adds to a count, Accept
 * spends from it, and the Close calls reset it to zero. Codes without a window change nothing and
 * are answered with false.
 */
#include "protocol/ReplyWindows.h"

CReplyWindows::Window* CReplyWindows::Find(uint8_t command) {
    return command > CMD_SEARCH && command < kKinds ? &m_windows[command] : nullptr;
}

const CReplyWindows::Window* CReplyWindows::Find(uint8_t command) const {
    return command > CMD_SEARCH && command < kKinds ? &m_windows[command] : nullptr;
}

void CReplyWindows::Open(uint8_t command, Clock::time_point now, int replies) {
    Window* window = Find(command);
    if (!window)
        return;
    // Requests still waiting keep their replies: a Read and a Write sent
    // close together are both answered. One past its time-out gives way.
    const int waiting = IsWaiting(command, now) ? window->repliesLeft : 0;
    window->until = now + m_timeout;
    // kUnlimited is the largest int, so it is kept as it is instead of being added to. Otherwise
    // counts add up: one awaited plus one new gives two.
    window->repliesLeft =
        replies == kUnlimited || waiting == kUnlimited ? kUnlimited : waiting + replies;
}

void CReplyWindows::Close(uint8_t command) {
    if (Window* window = Find(command))
        *window = {};
}

void CReplyWindows::CloseAll() {
    m_windows.fill({});
}

bool CReplyWindows::IsWaiting(uint8_t command, Clock::time_point now) const {
    const Window* window = Find(command);
    return window && window->repliesLeft > 0 && now <= window->until;
}

bool CReplyWindows::Accept(uint8_t command) {
    Window* window = Find(command);
    if (!window || window->repliesLeft <= 0)
        return false;
    if (window->repliesLeft != kUnlimited)
        --window->repliesLeft;
    return true;
}
