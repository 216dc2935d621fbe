// What the commands take from the process's environment.
#include <gtest/gtest.h>

#include "packer/cli/command_edge.h"
#include "packer/cli/usage_error.h"

using namespace sfxpack;

// Checks how the text of an environment variable becomes an optional count of seconds: a null
// pointer gives no value, plain decimal digits up to 4294967295 are taken, and text of another
// form throws.
TEST(SourceDateEpoch, PlainSecondsUpToTheLargestPeTimeStamp_AreTaken)
{
    EXPECT_EQ(SourceDateEpochFrom(nullptr), std::nullopt) << "unset";
    for (const auto& [text, seconds] : std::vector<std::pair<const char*, std::uint32_t>>{
             {"0", 0}, {"1700000000", 1700000000}, {"4294967295", 4294967295u}, {"007", 7}})
        EXPECT_EQ(SourceDateEpochFrom(text), seconds) << text;
}

TEST(SourceDateEpoch, AnythingElse_IsAUsageError)
{
    // The first two are one past the largest 32-bit and 64-bit values: neither may wrap round to
    // 0. Empty text is refused, unlike an unset variable.
    for (const char* text : {"4294967296", "18446744073709551616", "", "-1", "+1", " 1", "1 ", "1e9", "12abc", "0x10",
                             "1.5"})
        EXPECT_THROW(SourceDateEpochFrom(text), UsageError) << "'" << text << "' was taken";
}
