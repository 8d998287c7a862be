/*
 * Reads the wall clock into calendar fields and subtracts two such times by turning both back into
 * epoch seconds with mktime, so both directions follow the process's time zone.
 */
#include "util/LocalTime.h"

#include <ctime>

namespace {

time_t SecondsSinceEpoch(const LocalTime& time) {
    std::tm fields{};
    // The tm structure counts years from 1900 and months from 0, so March 2026 is stored as 126
    // and 2.
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    fields.tm_isdst = -1; // let the zone rules decide, as for any wall-clock time
    return std::mktime(&fields);
}

} // namespace

LocalTime GetLocalTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    localtime_r(&now.tv_sec, &fields);
    return LocalTime{
        .year = static_cast<uint16_t>(fields.tm_year + 1900),
        .month = static_cast<uint16_t>(fields.tm_mon + 1),
        .dayOfWeek = static_cast<uint16_t>(fields.tm_wday),
        .day = static_cast<uint16_t>(fields.tm_mday),
        .hour = static_cast<uint16_t>(fields.tm_hour),
        .minute = static_cast<uint16_t>(fields.tm_min),
        .second = static_cast<uint16_t>(fields.tm_sec),
        .milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000),
    };
}

int32_t MillisecondsBetween(const LocalTime& later, const LocalTime& earlier) {
    if (later.year < earlier.year)
        return 0;
    if (later.year - earlier.year >= 2)
        return -1;
    const int64_t seconds = static_cast<int64_t>(SecondsSinceEpoch(later)) -
                            static_cast<int64_t>(SecondsSinceEpoch(earlier));
    // 10:00:01.050 minus 10:00:00.900 gives 1000 + (50 - 900) = 150.
    const int64_t exact =
        seconds * 1000 + (static_cast<int64_t>(later.milliseconds) - earlier.milliseconds);
    // Wraps modulo 2^32: 30 days, 2592000000 ms, come out as -1702967296.
    return static_cast<int32_t>(static_cast<uint32_t>(exact));
}
