/*
 * Feeds the limiter made-up time points, so three seconds of traffic pass without sleeping.
 * Admit() lets 100 rejections through in a second and counts the rest by cause. The count comes
 * out as one "recv: " line, from Tick() once the second is over or from the first Admit() after
 * it, and a log capture reads it back.
 */
#include "transport/RejectionLimiter.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Clock = CRejectionLimiter::Clock;

TEST(RejectionLimiter, TheFirstHundredInASecondAreLoggedTheRestCountedByCause) {
    const CLogCapture log;
    CRejectionLimiter limiter;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(limiter.Tick(start), std::nullopt) << "nothing to say yet";

    int admitted = 0;
    // Whole milliseconds: i = 99 gives 99ms / 10 = 9ms, so all hundred fall before the Tick() at
    // 20ms.
    for (int i = 0; i < 100; ++i)
        admitted += limiter.Admit(ReplyRejection::Checksum, start + 1ms * i / 10);
    EXPECT_EQ(admitted, 100);
    EXPECT_EQ(limiter.Tick(start + 20ms), std::nullopt) << "no count waits for a line";
    // Beyond the hundred: counted, not logged.
    const struct {
        ReplyRejection cause;
        int count;
    } beyond[] = {{ReplyRejection::Unwrap, 3},
                  {ReplyRejection::Checksum, 40},
                  {ReplyRejection::Fields, 5},
                  {ReplyRejection::CommandCode, 6},
                  {ReplyRejection::ForeignOem, 7}};
    for (const auto& b : beyond)
        for (int i = 0; i < b.count; ++i)
            EXPECT_FALSE(limiter.Admit(b.cause, start + 500ms));
    const auto due = limiter.Tick(start + 600ms);
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due, 400ms) << "the line is due when the second ends";
    EXPECT_EQ(log.Count("recv: "), 0u);

    // Time reaches the end of the second, so the line goes out: 3 + 40 + 5 + 6 + 7 = 61. Nothing
    // is due after it.
    EXPECT_EQ(limiter.Tick(start + 1s), std::nullopt);
    EXPECT_EQ(log.Count("recv: 61 rejected datagrams not logged in the last second "
                        "(not unwrapped 3, bad checksum 40, fields past the frame 5, "
                        "command code outside 1 to 5 6, foreign OEM code 7)\n"),
              1u)
        << log.Text();

    // The next second starts afresh, and its count line comes with its first
    // datagram after it.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(limiter.Admit(ReplyRejection::Unwrap, start + 2s));
    EXPECT_FALSE(limiter.Admit(ReplyRejection::Unwrap, start + 2s + 10ms));
    EXPECT_TRUE(limiter.Admit(ReplyRejection::Unwrap, start + 3s + 10ms));
    EXPECT_EQ(log.Count("recv: 1 rejected datagrams not logged in the last second "
                        "(not unwrapped 1, "),
              1u)
        << log.Text();
    // One line for each second that refused something, and none for the single datagram admitted
    // last.
    EXPECT_EQ(log.Count("recv: "), 2u);
}

} // namespace
