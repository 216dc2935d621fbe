// Times as the archive stores them: FILETIME, 100-nanosecond ticks since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace sfxpack {

inline constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
inline constexpr std::int64_t kTicksPerSecond = 10000000;
// Windows takes a FILETIME as a signed count: from 2^63 on it is no time at all (SetFileTime fails).
inline constexpr std::uint64_t kLatestFileTime = INT64_MAX;

// nullopt for a time before 1601 or beyond kLatestFileTime (in the year 30828).
std::optional<std::uint64_t> FileTimeFromUnix(const timespec& time);
timespec UnixFromFileTime(std::uint64_t fileTime);

// `modified`, or `latest` if it is later, as SOURCE_DATE_EPOCH caps the stored times: a time within the
// epoch's last second is later too, so that no fraction of a second survives the cap.
timespec NoLaterThan(const timespec& modified, std::uint32_t latest);

// "2000-01-01 00:00:00.0000000", in UTC, to the tick.
std::string FormatFileTime(std::uint64_t fileTime);

}  // namespace sfxpack
