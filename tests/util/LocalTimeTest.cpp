/*
 * Checks the difference between two wall-clock times and the reading of the local clock. Both
 * depend on the time zone, which is a setting of the whole process, so each check runs under a
 * zone set for it and put back afterwards. The table fixes plain differences, the special results
 * for distant or reversed years, and the changes to and from summer time. The clock itself is
 * compared with what the C library reports a moment earlier.
 */
#include "util/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets the time zone for one test and puts the previous one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied into a string because the setenv below may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ; localtime_r need not look at it by itself.
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty if TZ was not set at all, in which case it is removed again and not set to an empty
    // text.
    std::optional<std::string> m_old;
};

// Zone rules written out, so no time zone database is needed: Central
// European time, summer time from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// The day of the week comes last here so that it can be left out, but third in the structure.
LocalTime At(int year, int month, int day, int hour, int minute, int second, int ms,
             int dayOfWeek = 0) {
    return LocalTime{static_cast<uint16_t>(year),      static_cast<uint16_t>(month),
                     static_cast<uint16_t>(dayOfWeek), static_cast<uint16_t>(day),
                     static_cast<uint16_t>(hour),      static_cast<uint16_t>(minute),
                     static_cast<uint16_t>(second),    static_cast<uint16_t>(ms)};
}

struct DifferenceCase {
    const char* name;
    const char* zone;
    LocalTime later;
    LocalTime earlier;
    int32_t expected;
};

// Years count by the calendar, not by length: 2024 to 2026 gives -1 though barely over 365 days
// lie between, while 729 days within neighbouring years are computed and cut to 32 bits, 62 985
// 600 000 less 15 times 2^32 being -1 438 909 440. An earlier year gives 0, but going backward
// within one year gives a negative difference. In the last case 36 hours on the clock are 37 real
// ones.
TEST(MillisecondsBetween, GivesTheDifferenceOrTheClampedValues) {
    const DifferenceCase cases[] = {
        {"same day forward", "UTC0", At(2026, 1, 9, 10, 0, 1, 250), At(2026, 1, 9, 10, 0, 0, 0),
         1250},
        {"same day backward", "UTC0", At(2026, 1, 9, 10, 0, 0, 0), At(2026, 1, 9, 10, 0, 1, 250),
         -1250},
        {"milliseconds borrow a second", "UTC0", At(2026, 1, 9, 10, 0, 1, 100),
         At(2026, 1, 9, 10, 0, 0, 900), 200},
        {"over new year", "UTC0", At(2026, 1, 1, 0, 0, 0, 100), At(2025, 12, 31, 23, 59, 59, 900),
         200},
        {"a whole day over new year", "UTC0", At(2026, 1, 1, 10, 0, 0, 0),
         At(2025, 12, 31, 10, 0, 0, 0), 86400000},
        {"backward within the year", "UTC0", At(2026, 3, 1, 0, 0, 0, 0), At(2026, 3, 2, 0, 0, 0, 0),
         -86400000},
        // 729 days = 62 985 600 000 ms, whose low 32 bits read as signed.
        {"nearly two years cut to 32 bits", "UTC0", At(2026, 12, 31, 0, 0, 0, 0),
         At(2025, 1, 1, 0, 0, 0, 0), -1438909440},
        {"two calendar years apart", "UTC0", At(2026, 1, 1, 0, 0, 0, 0),
         At(2024, 12, 31, 23, 59, 59, 999), -1},
        {"many years apart", "UTC0", At(2030, 6, 1, 0, 0, 0, 0), At(2026, 6, 1, 0, 0, 0, 0), -1},
        {"later year smaller", "UTC0", At(2025, 12, 31, 23, 59, 59, 999),
         At(2026, 1, 1, 0, 0, 0, 0), 0},
        {"day of week ignored", "UTC0", At(2026, 1, 9, 10, 0, 0, 0, 5),
         At(2026, 1, 9, 10, 0, 0, 0, 1), 0},
        // The wall clock jumps from 02:00 to 03:00: one real second.
        {"over the spring change", kCentralEurope, At(2026, 3, 29, 3, 0, 0, 0),
         At(2026, 3, 29, 1, 59, 59, 0), 1000},
        {"a summer-time day is 23 hours", kCentralEurope, At(2026, 3, 29, 12, 0, 0, 0),
         At(2026, 3, 28, 12, 0, 0, 0), 23 * 3600 * 1000},
        {"a winter-time day is 25 hours", kCentralEurope, At(2026, 10, 26, 12, 0, 0, 0),
         At(2026, 10, 25, 0, 0, 0, 0), 37 * 3600 * 1000},
    };
    for (const DifferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(MillisecondsBetween(c.later, c.earlier), c.expected);
    }
}

TEST(GetLocalTime, ReadsTheLocalClock) {
    const ScopedTimeZone zone(kCentralEurope);
    // Taken before the call under test, so the difference cannot be negative.
    const time_t before = std::time(nullptr);
    const LocalTime now = GetLocalTime();
    std::tm expected{};
    localtime_r(&before, &expected);
    const LocalTime start = At(expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday,
                               expected.tm_hour, expected.tm_min, expected.tm_sec, 0);
    const int32_t elapsed = MillisecondsBetween(now, start);
    EXPECT_GE(elapsed, 0);
    // The start has its milliseconds cut off, which alone can add almost a second; the rest is
    // slack for a slow run.
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(now.dayOfWeek, expected.tm_wday);
    EXPECT_LT(now.milliseconds, 1000);
}

} // namespace
