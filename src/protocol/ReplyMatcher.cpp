#include "protocol/ReplyMatcher.h"

#include "protocol/Envelope.h"

#include <algorithm>

namespace {

// The page command sits at bytes 4 and 5 of the page data, high byte first.
constexpr size_t kPageCommandOffset = 4;

bool IsTransmit(CReplyMatcher::Kind kind) {
    return kind == CReplyMatcher::Kind::TransmitRead || kind == CReplyMatcher::Kind::TransmitWrite;
}

} // namespace

const char* CReplyMatcher::KindName(Kind kind) {
    switch (kind) {
    case Kind::Login:
        return "login";
    case Kind::SetPassword:
        return "password change";
    case Kind::TransmitRead:
        return "page read";
    case Kind::TransmitWrite:
        return "page write";
    case Kind::LogoutReset:
        return "log-out or reboot";
    }
    return "request";
}

uint8_t CReplyMatcher::CommandOf(Kind kind) {
    switch (kind) {
    case Kind::Login:
        return CMD_LOGIN;
    case Kind::SetPassword:
        return CMD_SET_PASSWORD;
    case Kind::TransmitRead:
    case Kind::TransmitWrite:
        return CMD_TRANSMIT_DATA;
    case Kind::LogoutReset:
        return CMD_LOGOUT_RESET;
    }
    return 0;
}

std::optional<uint16_t> CReplyMatcher::PageCommandOf(std::span<const uint8_t> pageData) {
    if (pageData.size() < kPageCommandOffset + 2)
        return std::nullopt;
    return static_cast<uint16_t>(pageData[kPageCommandOffset] << 8 |
                                 pageData[kPageCommandOffset + 1]);
}

CReplyMatcher::RequestId CReplyMatcher::Sent(Request request, Clock::time_point now) {
    Entry entry;
    entry.id = m_nextId++;
    entry.request = std::move(request);
    entry.sentAt = now;
    entry.lastSentAt = now;
    entry.deadline = now + m_timeout;
    m_entries.push_back(std::move(entry));
    Trim();
    return m_entries.back().id;
}

bool CReplyMatcher::Resent(RequestId id, Clock::time_point now) {
    const auto found = std::ranges::find(m_entries, id, &Entry::id);
    if (found == m_entries.end())
        return false;
    found->lastSentAt = now;
    found->deadline = now + m_timeout;
    // A pass sent after the time-out waits again; an answered one stays so.
    if (found->state == State::TimedOut)
        found->state = State::Waiting;
    return true;
}

bool CReplyMatcher::Fits(const Entry& entry, const Reply& reply) const {
    if (CommandOf(entry.request.kind) != reply.command)
        return false;
    if (!IsTransmit(entry.request.kind) || !reply.pageCommand)
        return true;
    return entry.request.pageCommand == *reply.pageCommand;
}

CReplyMatcher::Result CReplyMatcher::ResultOf(const Entry& entry, Outcome outcome) {
    Result result;
    result.outcome = outcome;
    result.id = entry.id;
    result.kind = entry.request.kind;
    result.sentAt = entry.sentAt;
    result.lastSentAt = entry.lastSentAt;
    result.pageCommand = entry.request.pageCommand;
    return result;
}

CReplyMatcher::Result CReplyMatcher::Match(const Reply& reply, Clock::time_point now) {
    bool foreign = false;
    // The oldest request of its kind that still owes an answer takes it.
    for (Entry& entry : m_entries) {
        if (!Fits(entry, reply))
            continue;
        if (entry.request.cpuId != reply.cpuId) {
            foreign = true;
            continue;
        }
        if (entry.state == State::Answered)
            continue;
        const bool late = entry.state == State::TimedOut || now > entry.deadline;
        entry.state = State::Answered;
        return ResultOf(entry, late ? Outcome::Late : Outcome::Current);
    }
    // Nothing owes one: a copy of an answer already taken, the newest first.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry)
        if (entry->state == State::Answered && Fits(*entry, reply) &&
            entry->request.cpuId == reply.cpuId)
            return ResultOf(*entry, Outcome::Repeat);
    Result result;
    result.outcome = foreign ? Outcome::ForeignController : Outcome::Unrequested;
    return result;
}

std::vector<CReplyMatcher::Expired> CReplyMatcher::Expire(Clock::time_point now) {
    std::vector<Expired> expired;
    for (Entry& entry : m_entries) {
        if (entry.state != State::Waiting || now <= entry.deadline)
            continue;
        entry.state = State::TimedOut;
        expired.push_back({entry.id, entry.request.kind, entry.request.pageCommand, entry.sentAt});
    }
    return expired;
}

void CReplyMatcher::Withdraw(RequestId id) {
    std::erase_if(m_entries, [id](const Entry& entry) { return entry.id == id; });
}

void CReplyMatcher::WithdrawKind(Kind kind) {
    std::erase_if(m_entries, [kind](const Entry& entry) { return entry.request.kind == kind; });
}

void CReplyMatcher::Clear() {
    m_entries.clear();
}

bool CReplyMatcher::IsWaiting(Kind kind, Clock::time_point now) const {
    return std::ranges::any_of(m_entries, [&](const Entry& entry) {
        return entry.request.kind == kind && entry.state == State::Waiting && now <= entry.deadline;
    });
}

size_t CReplyMatcher::Unanswered(Kind kind) const {
    return static_cast<size_t>(std::ranges::count_if(m_entries, [kind](const Entry& entry) {
        return entry.request.kind == kind && entry.state != State::Answered;
    }));
}

bool CReplyMatcher::IsUnanswered(RequestId id) const {
    const auto found = std::ranges::find(m_entries, id, &Entry::id);
    return found != m_entries.end() && found->state != State::Answered;
}

std::optional<CReplyMatcher::Clock::time_point> CReplyMatcher::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const Entry& entry : m_entries)
        if (entry.state == State::Waiting && (!next || entry.deadline < *next))
            next = entry.deadline;
    return next;
}

void CReplyMatcher::Trim() {
    while (m_entries.size() > kRememberedRequests) {
        const auto answered = std::ranges::find(m_entries, State::Answered, &Entry::state);
        m_entries.erase(answered != m_entries.end() ? answered : m_entries.begin());
    }
}
