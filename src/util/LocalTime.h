#pragma once
// The calendar time the whole system works with: local wall-clock time broken
// into 16-bit fields, milliseconds included.

#include <cstdint>

struct LocalTime {
    uint16_t year;         // e.g. 2026
    uint16_t month;        // 1 to 12
    uint16_t dayOfWeek;    // 0 (Sunday) to 6
    uint16_t day;          // 1 to 31
    uint16_t hour;         // 0 to 23
    uint16_t minute;       // 0 to 59
    uint16_t second;       // 0 to 59 (60 during a leap second)
    uint16_t milliseconds; // 0 to 999
};

// The current local time.
LocalTime GetLocalTime();

// later - earlier in milliseconds. A later year smaller than the earlier one
// gives 0 and years two or more apart give -1, so a caller pacing itself
// never waits on a wildly wrong clock; otherwise the exact difference, with
// daylight-saving time decided by the time zone rules, cut to its low 32 bits.
// The day of the week is not looked at.
int32_t MillisecondsBetween(const LocalTime& later, const LocalTime& earlier);
