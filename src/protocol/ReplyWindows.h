#pragma once
// Which replies the search window is waiting for. A reply other than a
// search reply counts only while a request of its kind is outstanding: from
// the request until the next request of its kind, a log-out or a new search
// (Close, CloseAll). A reply that comes after the time-out still counts: a
// slow controller's answer is the user's, and dropping it would leave the
// window showing what the controller never said. The time-out decides only
// whether a request still waits when the next one of its kind goes out (a
// Read and a Write sent close together are both answered; a request that
// timed out gives way to the next). A kind may also take a limited number of
// replies per request, so that one request shows one outcome however many
// copies come back.

#include "protocol/Envelope.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

class CReplyWindows {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kUnlimited = std::numeric_limits<int>::max();

    explicit CReplyWindows(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    // A request of the command's kind went out at now: `replies` replies of
    // the kind count, and those still awaited by requests within their
    // time-out.
    void Open(uint8_t command, Clock::time_point now, int replies = kUnlimited);
    void Close(uint8_t command);
    void CloseAll();
    // A reply of the command's kind arrived: true when it counts (and takes
    // one of the replies allowed).
    bool Accept(uint8_t command);
    // Replies of the kind are awaited from a request still within its
    // time-out at now.
    bool IsWaiting(uint8_t command, Clock::time_point now) const;

    std::chrono::milliseconds Timeout() const { return m_timeout; }
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    struct Window {
        Clock::time_point until{};
        int repliesLeft = 0;
    };
    // Codes 2 to 5; search replies are never windowed.
    static constexpr size_t kKinds = CMD_LOGOUT_RESET + 1;
    Window* Find(uint8_t command);
    const Window* Find(uint8_t command) const;

    std::chrono::milliseconds m_timeout;
    std::array<Window, kKinds> m_windows{};
};
