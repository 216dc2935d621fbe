// File times between the system's form, the archive's FILETIME and the cap that SOURCE_DATE_EPOCH sets.
#include <gtest/gtest.h>

#include "packer/io/file_time.h"

using namespace sfxpack;

namespace {

struct TimeCase {
    const char* description;
    timespec system;
    std::uint64_t fileTime;
};

constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;

}  // namespace

TEST(FileTime, UnixTimesAndFileTimes_ConvertBothWaysToTheTick)
{
    for (const TimeCase& c : {
             TimeCase{"1970 itself", {0, 0}, kUnixEpoch},
             TimeCase{"a tick after 1970", {0, 100}, kUnixEpoch + 1},
             TimeCase{"half a second before 1970", {-1, 500000000}, kUnixEpoch - 5000000},
             TimeCase{"a tick before 1970", {-1, 999999900}, kUnixEpoch - 1},
             TimeCase{"1601 itself", {-11644473600, 0}, 0},
             TimeCase{"2000-01-01", {946684800, 0}, 125911584000000000ull},
         }) {
        EXPECT_EQ(FileTimeFromUnix(c.system), c.fileTime) << c.description;
        timespec back = UnixFromFileTime(c.fileTime);
        EXPECT_EQ(back.tv_sec, c.system.tv_sec) << c.description;
        EXPECT_EQ(back.tv_nsec, c.system.tv_nsec) << c.description;
    }
    EXPECT_FALSE(FileTimeFromUnix({-11644473601, 0})) << "a second before 1601";
}

TEST(FileTime, NoLaterThan_CapsEveryTimeAfterTheEpochIncludingItsFractions)
{
    constexpr std::uint32_t epoch = 1000000000;
    for (const auto& [description, modified, expected] : std::vector<std::tuple<const char*, timespec, timespec>>{
             {"half a second after", {epoch, 500000000}, {epoch, 0}},
             {"a nanosecond after", {epoch, 1}, {epoch, 0}},
             {"a day after", {epoch + 86400, 250}, {epoch, 0}},
             {"the epoch itself", {epoch, 0}, {epoch, 0}},
             {"half a second before", {epoch - 1, 500000000}, {epoch - 1, 500000000}},
             {"before 1970", {-1, 500000000}, {-1, 500000000}},
         }) {
        timespec capped = NoLaterThan(modified, epoch);
        EXPECT_EQ(capped.tv_sec, expected.tv_sec) << description;
        EXPECT_EQ(capped.tv_nsec, expected.tv_nsec) << description;
    }
    timespec latest = NoLaterThan({0x100000000ll, 0}, 0xFFFFFFFFu);
    EXPECT_EQ(latest.tv_sec, 0xFFFFFFFFll) << "the largest epoch a PE time stamp holds";
}
