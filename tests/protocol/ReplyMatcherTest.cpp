#include "protocol/ReplyMatcher.h"

#include "protocol/Envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Outcome = CReplyMatcher::Outcome;

constexpr uint16_t kWrite = 0x0020;
constexpr uint16_t kRead = 0x0021;
constexpr auto kTimeout = 3000ms;

// One step of a script: a request sent, sent again, a reply, or the time-out
// check; each at a time in ms from the start. Requests are named by the
// order they were sent in (0 first).
struct Step {
    enum Kind { Send, Resend, Reply, Expire, Withdraw } kind;
    int atMs = 0;
    CReplyMatcher::Kind request = CReplyMatcher::Kind::Login;
    std::string cpuId = "CPU-1";
    // Reply: the command code and the page command carried (-1: no page data).
    uint8_t command = 0;
    int pageCommand = -1;
    // Reply: what is expected, and of which request (-1 none). Resend and
    // Withdraw: the request. Expire: the requests reported, in order.
    Outcome outcome = Outcome::Unrequested;
    int answers = -1;
    std::vector<int> expired = {};
};

Step SendOf(CReplyMatcher::Kind kind, int atMs, std::string cpuId = "CPU-1") {
    Step step{Step::Send, atMs, kind, std::move(cpuId)};
    return step;
}
Step Read(int atMs, std::string cpuId = "CPU-1") {
    return SendOf(CReplyMatcher::Kind::TransmitRead, atMs, std::move(cpuId));
}
Step Write(int atMs) {
    return SendOf(CReplyMatcher::Kind::TransmitWrite, atMs);
}
Step ReplyOf(uint8_t command, int pageCommand, int atMs, Outcome outcome, int answers,
             std::string cpuId = "CPU-1") {
    Step step{Step::Reply, atMs};
    step.command = command;
    step.pageCommand = pageCommand;
    step.cpuId = std::move(cpuId);
    step.outcome = outcome;
    step.answers = answers;
    return step;
}
Step PageReply(int pageCommand, int atMs, Outcome outcome, int answers,
               std::string cpuId = "CPU-1") {
    return ReplyOf(CMD_TRANSMIT_DATA, pageCommand, atMs, outcome, answers, std::move(cpuId));
}
Step ExpireAt(int atMs, std::vector<int> expired) {
    Step step{Step::Expire, atMs};
    step.expired = std::move(expired);
    return step;
}
Step ResendOf(int request, int atMs) {
    Step step{Step::Resend, atMs};
    step.answers = request;
    return step;
}
Step WithdrawOf(int request, int atMs) {
    Step step{Step::Withdraw, atMs};
    step.answers = request;
    return step;
}

uint16_t PageCommandOfKind(CReplyMatcher::Kind kind) {
    return kind == CReplyMatcher::Kind::TransmitWrite ? kWrite : kRead;
}

struct Case {
    const char* what;
    std::vector<Step> steps;
};

void RunCase(const Case& test) {
    CReplyMatcher matcher(kTimeout);
    const auto start = CReplyMatcher::Clock::time_point{} + 1h;
    std::vector<CReplyMatcher::RequestId> ids;
    for (size_t i = 0; i < test.steps.size(); ++i) {
        const Step& step = test.steps[i];
        SCOPED_TRACE(testing::Message() << test.what << ", step " << i);
        const auto at = start + std::chrono::milliseconds(step.atMs);
        switch (step.kind) {
        case Step::Send: {
            const bool transmit = step.request == CReplyMatcher::Kind::TransmitRead ||
                                  step.request == CReplyMatcher::Kind::TransmitWrite;
            ids.push_back(matcher.Sent({step.request, step.cpuId,
                                        transmit ? PageCommandOfKind(step.request) : uint16_t{0}},
                                       at));
            break;
        }
        case Step::Resend:
            EXPECT_TRUE(matcher.Resent(ids.at(static_cast<size_t>(step.answers)), at));
            break;
        case Step::Withdraw:
            matcher.Withdraw(ids.at(static_cast<size_t>(step.answers)));
            break;
        case Step::Reply: {
            CReplyMatcher::Reply reply;
            reply.command = step.command;
            reply.cpuId = step.cpuId;
            if (step.pageCommand >= 0)
                reply.pageCommand = static_cast<uint16_t>(step.pageCommand);
            const CReplyMatcher::Result result = matcher.Match(reply, at);
            EXPECT_EQ(result.outcome, step.outcome);
            const CReplyMatcher::RequestId expected =
                step.answers < 0 ? 0 : ids.at(static_cast<size_t>(step.answers));
            EXPECT_EQ(result.id, expected);
            EXPECT_EQ(result.Answers(),
                      step.outcome == Outcome::Current || step.outcome == Outcome::Late);
            break;
        }
        case Step::Expire: {
            std::vector<CReplyMatcher::RequestId> expected;
            for (int request : step.expired)
                expected.push_back(ids.at(static_cast<size_t>(request)));
            std::vector<CReplyMatcher::RequestId> reported;
            for (const CReplyMatcher::Expired& expired : matcher.Expire(at))
                reported.push_back(expired.id);
            EXPECT_EQ(reported, expected);
            break;
        }
        }
    }
}

TEST(ReplyMatcher, TiesEachReplyToTheRequestItAnswers) {
    const Case cases[] = {
        {"a read answered in time",
         {Read(0), PageReply(kRead, 100, Outcome::Current, 0),
          PageReply(kRead, 200, Outcome::Repeat, 0)}},
        {"a reply nobody asked for",
         {PageReply(kRead, 0, Outcome::Unrequested, -1),
          ReplyOf(CMD_SET_PASSWORD, -1, 0, Outcome::Unrequested, -1)}},
        {"a reply of another kind than the one asked",
         {SendOf(CReplyMatcher::Kind::SetPassword, 0),
          ReplyOf(CMD_LOGIN, -1, 100, Outcome::Unrequested, -1),
          PageReply(kRead, 100, Outcome::Unrequested, -1),
          ReplyOf(CMD_SET_PASSWORD, -1, 200, Outcome::Current, 0)}},
        {"a read that timed out, then a write: the write's OK is the write's",
         {Read(0), ExpireAt(3001, {0}), Write(4000), PageReply(kWrite, 4100, Outcome::Current, 1),
          PageReply(kRead, 4500, Outcome::Late, 0)}},
        {"the late read comes before the write's OK",
         {Read(0), ExpireAt(3001, {0}), Write(4000), PageReply(kRead, 4050, Outcome::Late, 0),
          PageReply(kWrite, 4100, Outcome::Current, 1)}},
        {"a write timed out, a second one lost: the late OK is the first's",
         {Write(0), ExpireAt(3001, {0}), Write(4000), PageReply(kWrite, 4200, Outcome::Late, 0),
          ExpireAt(7001, {1}), PageReply(kWrite, 7500, Outcome::Late, 1)}},
        {"two reads in flight are answered in the order sent",
         {Read(0), Read(100), PageReply(kRead, 200, Outcome::Current, 0),
          PageReply(kRead, 300, Outcome::Current, 1), PageReply(kRead, 400, Outcome::Repeat, 1)}},
        {"a read and a write answered in reverse order",
         {Read(0), Write(100), PageReply(kWrite, 200, Outcome::Current, 1),
          PageReply(kRead, 300, Outcome::Current, 0)}},
        {"a refusal without page data answers the oldest transmit",
         {Write(0), Read(100), PageReply(-1, 200, Outcome::Current, 0),
          PageReply(-1, 300, Outcome::Current, 1), PageReply(-1, 400, Outcome::Repeat, 1)}},
        {"an answer after the time-out but before the check is late",
         {Read(0), PageReply(kRead, 3500, Outcome::Late, 0), ExpireAt(4000, {})}},
        {"a page command nobody sent",
         {Read(0), PageReply(0x0022, 100, Outcome::Unrequested, -1),
          PageReply(kRead, 200, Outcome::Current, 0)}},
        {"another controller's reply is told apart",
         {Read(0), PageReply(kRead, 100, Outcome::ForeignController, -1, "CPU-2"),
          PageReply(kRead, 200, Outcome::Current, 0)}},
        {"a controller logged in after another: the first's late reply is foreign",
         {SendOf(CReplyMatcher::Kind::Login, 0, "CPU-1"), WithdrawOf(0, 500),
          SendOf(CReplyMatcher::Kind::Login, 600, "CPU-2"),
          ReplyOf(CMD_LOGIN, -1, 700, Outcome::ForeignController, -1, "CPU-1"),
          ReplyOf(CMD_LOGIN, -1, 800, Outcome::Current, 1, "CPU-2")}},
        {"a login's three passes: one answer, then repeats",
         {SendOf(CReplyMatcher::Kind::Login, 0), ReplyOf(CMD_LOGIN, -1, 50, Outcome::Current, 0),
          ResendOf(0, 1000), ReplyOf(CMD_LOGIN, -1, 1050, Outcome::Repeat, 0), ResendOf(0, 2000),
          ReplyOf(CMD_LOGIN, -1, 2050, Outcome::Repeat, 0), ExpireAt(6000, {})}},
        {"a login's passes keep it waiting until the time-out after the last",
         {SendOf(CReplyMatcher::Kind::Login, 0), ResendOf(0, 1000), ResendOf(0, 2000),
          ExpireAt(4000, {}), ExpireAt(5001, {0}), ReplyOf(CMD_LOGIN, -1, 5500, Outcome::Late, 0)}},
        {"a withdrawn request's answer is unrequested",
         {SendOf(CReplyMatcher::Kind::LogoutReset, 0), WithdrawOf(0, 10),
          ReplyOf(CMD_LOGOUT_RESET, -1, 100, Outcome::Unrequested, -1)}},
        {"a late password result answers the first change, the second's its own",
         {SendOf(CReplyMatcher::Kind::SetPassword, 0), ExpireAt(3001, {0}),
          SendOf(CReplyMatcher::Kind::SetPassword, 4000),
          ReplyOf(CMD_SET_PASSWORD, -1, 4100, Outcome::Late, 0),
          ReplyOf(CMD_SET_PASSWORD, -1, 4200, Outcome::Current, 1),
          ReplyOf(CMD_SET_PASSWORD, -1, 4300, Outcome::Repeat, 1)}},
        {"time-outs are reported once each, oldest first",
         {Read(0), Write(500), ExpireAt(3001, {0}), ExpireAt(3501, {1}), ExpireAt(9000, {})}},
        {"a doubled reply after its request's answer is a repeat",
         {Write(0), PageReply(kWrite, 100, Outcome::Current, 0),
          PageReply(kWrite, 100, Outcome::Repeat, 0), PageReply(kWrite, 9000, Outcome::Repeat, 0)}},
    };
    for (const Case& test : cases)
        RunCase(test);
}

TEST(ReplyMatcher, SaysWhatIsWaitingAndWhen) {
    CReplyMatcher matcher(kTimeout);
    const auto start = CReplyMatcher::Clock::time_point{} + 1h;
    EXPECT_FALSE(matcher.NextDeadline());
    const auto read = matcher.Sent({CReplyMatcher::Kind::TransmitRead, "CPU-1", kRead}, start);
    matcher.Sent({CReplyMatcher::Kind::TransmitWrite, "CPU-1", kWrite}, start + 1000ms);
    EXPECT_EQ(matcher.NextDeadline(), start + kTimeout);
    EXPECT_TRUE(matcher.IsWaiting(CReplyMatcher::Kind::TransmitRead, start + 100ms));
    EXPECT_FALSE(matcher.IsWaiting(CReplyMatcher::Kind::TransmitRead, start + 3001ms));
    EXPECT_FALSE(matcher.IsWaiting(CReplyMatcher::Kind::SetPassword, start));
    matcher.Expire(start + 3001ms);
    EXPECT_EQ(matcher.Unanswered(CReplyMatcher::Kind::TransmitRead), 1u);
    EXPECT_TRUE(matcher.IsUnanswered(read));
    EXPECT_EQ(matcher.NextDeadline(), start + 1000ms + kTimeout);
    matcher.WithdrawKind(CReplyMatcher::Kind::TransmitWrite);
    EXPECT_FALSE(matcher.NextDeadline());
    EXPECT_FALSE(matcher.Resent(12345, start));
    matcher.Clear();
    EXPECT_EQ(matcher.Unanswered(CReplyMatcher::Kind::TransmitRead), 0u);
}

TEST(ReplyMatcher, RemembersABoundedNumberOfRequestsAnsweredOnesGoingFirst) {
    CReplyMatcher matcher(kTimeout);
    const auto start = CReplyMatcher::Clock::time_point{} + 1h;
    const auto first = matcher.Sent({CReplyMatcher::Kind::TransmitRead, "CPU-1", kRead}, start);
    for (size_t i = 0; i < CReplyMatcher::kRememberedRequests; ++i) {
        matcher.Sent({CReplyMatcher::Kind::TransmitWrite, "CPU-1", kWrite}, start);
        CReplyMatcher::Reply ok{CMD_TRANSMIT_DATA, "CPU-1", kWrite};
        ASSERT_TRUE(matcher.Match(ok, start).Answers());
    }
    // The unanswered read outlived every answered write.
    EXPECT_TRUE(matcher.IsUnanswered(first));
    for (size_t i = 0; i <= CReplyMatcher::kRememberedRequests; ++i)
        matcher.Sent({CReplyMatcher::Kind::TransmitWrite, "CPU-1", kWrite}, start);
    EXPECT_FALSE(matcher.IsUnanswered(first));
    EXPECT_EQ(matcher.Unanswered(CReplyMatcher::Kind::TransmitWrite),
              CReplyMatcher::kRememberedRequests);
}

TEST(ReplyMatcher, TakesThePageCommandFromBytesFourAndFive) {
    const std::vector<uint8_t> readReply = {0, 0, 0x0D, 0xBD, 0x00, 0x21, 0, 0};
    const std::vector<uint8_t> writeAck = {0, 0, 0x0D, 0x02, 0x00, 0x20};
    EXPECT_EQ(CReplyMatcher::PageCommandOf(readReply), std::optional<uint16_t>(0x0021));
    EXPECT_EQ(CReplyMatcher::PageCommandOf(writeAck), std::optional<uint16_t>(0x0020));
    EXPECT_EQ(CReplyMatcher::PageCommandOf(std::vector<uint8_t>{0x0D, 0, 0x21, 0, 0}),
              std::nullopt);
    EXPECT_EQ(CReplyMatcher::PageCommandOf(std::vector<uint8_t>{0, 0, 0, 0, 0x12, 0x34}),
              std::optional<uint16_t>(0x1234));
}

} // namespace
