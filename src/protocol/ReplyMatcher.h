#pragma once
// Which reply answers which request. Every request to a controller goes out
// as a broadcast, and a reply names neither its request nor (usefully) its
// transaction, so a reply is tied to a request by what it does carry: its
// command code, the CPU ID of its first text, and for a transmit the page
// command of its page data (bytes 4 and 5, high byte first).
//
// A controller answers the requests of one kind in the order it got them, so
// a reply answers the oldest request of its kind (and page command) that has
// no answer yet, whether that request is still within its time-out or has
// passed it. An answer is never taken by a later request while an earlier
// one still owes it: a lost request is waited out, and the answer that comes
// after it is reported as late, for the caller to apply only when that is
// safe. A request that had its answer keeps further copies of it apart
// (a login's later passes, a datagram the network doubled).
//
// Plain C++, no clock of its own: every call is given the time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CReplyMatcher {
public:
    using Clock = std::chrono::steady_clock;
    using RequestId = uint64_t;
    // Requests remembered at most, answered ones first to go; the oldest
    // unanswered goes only when that is still too many.
    static constexpr size_t kRememberedRequests = 64;

    enum class Kind : uint8_t {
        Login,
        SetPassword,
        TransmitRead,
        TransmitWrite,
        LogoutReset,
    };
    // The kind's name as log lines give it ("login", "page read", ...).
    static const char* KindName(Kind kind);

    struct Request {
        Kind kind = Kind::Login;
        std::string cpuId;        // the bytes the request named, as listed
        uint16_t pageCommand = 0; // transmits only: the page command sent
    };

    struct Reply {
        uint8_t command = 0;    // the frame's command code, 2 to 5
        std::string_view cpuId; // the reply's first text
        // Transmits: the page command of the page data; none when the reply
        // carries no page data (a refusal), which answers the oldest
        // transmit, read or write.
        std::optional<uint16_t> pageCommand;
    };

    enum class Outcome : uint8_t {
        Current,           // the first answer of a request within its time-out
        Late,              // the first answer of a request that had timed out
        Repeat,            // a further copy for a request already answered
        ForeignController, // of a kind we asked, but naming another CPU ID
        Unrequested,       // no request it could answer is remembered
    };

    struct Result {
        Outcome outcome = Outcome::Unrequested;
        RequestId id = 0; // 0 for ForeignController and Unrequested
        Kind kind = Kind::Login;
        Clock::time_point sentAt{};     // the request's first send
        Clock::time_point lastSentAt{}; // its last send (a login's last pass)
        uint16_t pageCommand = 0;
        // Whether the caller may act on it as an answer.
        bool Answers() const { return outcome == Outcome::Current || outcome == Outcome::Late; }
    };

    // A request that passed its time-out with no answer.
    struct Expired {
        RequestId id = 0;
        Kind kind = Kind::Login;
        uint16_t pageCommand = 0;
        Clock::time_point sentAt{};
    };

    explicit CReplyMatcher(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    // A request went out at now; its id (never 0). It waits for its answer
    // until now + the time-out.
    RequestId Sent(Request request, Clock::time_point now);
    // The same request went out again (a login's next pass): its time-out
    // starts anew. False for an id no longer remembered.
    bool Resent(RequestId id, Clock::time_point now);
    // Decides what the reply answers, and notes it as answered. A request
    // whose time-out has passed by now is answered Late, whether or not
    // Expire has reported it yet.
    Result Match(const Reply& reply, Clock::time_point now);
    // Requests whose time-out has passed by now with no answer, each
    // reported once, oldest first.
    std::vector<Expired> Expire(Clock::time_point now);
    // The request is no longer ours: its answers are Unrequested from now.
    void Withdraw(RequestId id);
    // Every request of the kind, or every one at all (a log-out, a search).
    void WithdrawKind(Kind kind);
    void Clear();

    // A request of the kind awaits its answer within its time-out.
    bool IsWaiting(Kind kind, Clock::time_point now) const;
    // Requests of the kind with no answer yet, timed out ones included.
    size_t Unanswered(Kind kind) const;
    // The earliest time-out still to come, for the caller's timer.
    std::optional<Clock::time_point> NextDeadline() const;
    // Whether the id is remembered and has no answer.
    bool IsUnanswered(RequestId id) const;

    std::chrono::milliseconds Timeout() const { return m_timeout; }
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // The page command of a transmit reply's page data (bytes 4 and 5, high
    // byte first); none when the data is too short to carry one.
    static std::optional<uint16_t> PageCommandOf(std::span<const uint8_t> pageData);
    // The command code of the requests of the kind, and so of their replies.
    static uint8_t CommandOf(Kind kind);

private:
    enum class State : uint8_t { Waiting, TimedOut, Answered };
    struct Entry {
        RequestId id = 0;
        Request request;
        Clock::time_point sentAt{};
        Clock::time_point lastSentAt{};
        Clock::time_point deadline{};
        State state = State::Waiting;
    };

    bool Fits(const Entry& entry, const Reply& reply) const;
    void Trim();
    static Result ResultOf(const Entry& entry, Outcome outcome);

    std::chrono::milliseconds m_timeout;
    std::deque<Entry> m_entries; // in the order sent
    RequestId m_nextId = 1;
};
