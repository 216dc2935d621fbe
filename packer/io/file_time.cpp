/*
 * Converts times between Unix timespecs and FILETIME ticks, caps a timespec at an epoch, and words
 * ticks as a UTC date. The functions keep no state and work in integers; going to ticks drops what
 * lies below 100 nanoseconds, so a round trip can lose up to 99.
 */
#include "packer/io/file_time.h"

#include <cstdio>

namespace sfxpack {

std::optional<std::uint64_t> FileTimeFromUnix(const timespec& time)
{
    constexpr std::int64_t kLatestSecond = static_cast<std::int64_t>(kLatestFileTime / kTicksPerSecond) - kSecondsFrom1601To1970;
    // Checked before the sum and the product below, so that neither can overflow.
    if (time.tv_sec < -kSecondsFrom1601To1970 || time.tv_sec > kLatestSecond)
        return std::nullopt;
    std::uint64_t ticks = static_cast<std::uint64_t>(time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond +
                          static_cast<std::uint64_t>(time.tv_nsec / 100);
    // The last second fits only in part: its ticks end at the fraction 4775807, so a tv_nsec of
    // 477580800 or more is refused here.
    if (ticks > kLatestFileTime)
        return std::nullopt;
    return ticks;
}

timespec UnixFromFileTime(std::uint64_t fileTime)
{
    timespec time{};
    // Signed before the subtraction, since ticks before 1970 give negative seconds: 0 gives
    // -11644473600. The fraction still counts forward from there.
    time.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970);
    time.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
    return time;
}

timespec NoLaterThan(const timespec& modified, std::uint32_t latest)
{
    auto epoch = static_cast<time_t>(latest);
    if (modified.tv_sec > epoch || (modified.tv_sec == epoch && modified.tv_nsec > 0))
        return timespec{epoch, 0};
    return modified;
}

std::string FormatFileTime(std::uint64_t fileTime)
{
    // The calendar is worked out here (days to a civil date, as in H. Hinnant's "chrono-compatible
    // low-level date algorithms"), since the C library's gmtime_r is not everywhere and std::chrono's years
    // end at 32767, long before a FILETIME does.
    std::uint64_t seconds = fileTime / kTicksPerSecond;
    std::int64_t days = static_cast<std::int64_t>(seconds / 86400) - 134774;  // from 1970-01-01
    // Counting from 1 March puts the leap day at the end of a year. 2000-01-01 is day 730425 here:
    // era 4, day 146037 of it, year 399, day 306, shifted month 10, which becomes 1 January of 399
    // + 1600 + 1.
    days += 719468;                                                             // from 0000-03-01
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    unsigned day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    unsigned month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    std::uint64_t inDay = seconds % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%07u", static_cast<int>(year), month, day,
                  static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                  static_cast<unsigned>(inDay % 60), static_cast<unsigned>(fileTime % kTicksPerSecond));
    return text;
}

}  // namespace sfxpack
