#include "packer/io/file_time.h"

#include <cstdio>

namespace sfxpack {

std::optional<std::uint64_t> FileTimeFromUnix(const timespec& time)
{
    constexpr std::int64_t kLatestSecond = static_cast<std::int64_t>(UINT64_MAX / kTicksPerSecond) - kSecondsFrom1601To1970 - 1;
    if (time.tv_sec < -kSecondsFrom1601To1970 || time.tv_sec > kLatestSecond)
        return std::nullopt;
    return static_cast<std::uint64_t>(time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond +
           static_cast<std::uint64_t>(time.tv_nsec / 100);
}

timespec UnixFromFileTime(std::uint64_t fileTime)
{
    timespec time{};
    time.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSecondsFrom1601To1970);
    time.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
    return time;
}

std::string FormatFileTime(std::uint64_t fileTime)
{
    timespec time = UnixFromFileTime(fileTime);
    std::tm parts{};
    gmtime_r(&time.tv_sec, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%07ld", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, time.tv_nsec / 100);
    return text;
}

}  // namespace sfxpack
