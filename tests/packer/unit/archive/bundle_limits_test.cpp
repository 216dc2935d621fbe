// The most archive a bundle may carry, decided from the sizes before anything is read.
#include <gtest/gtest.h>

#include "packer/archive/bundle_limits.h"
#include "packer/base/fault.h"

using namespace sfxpack;

namespace {

// Checks the archive length limits at their exact edges. The helper turns the fault thrown for a
// length into its message, or into an empty string when the length is accepted, so that each
// expectation can compare text.
std::string Refusal(std::uint64_t length)
{
    try {
        CheckArchiveLength(length, "payload");
    } catch (const Fault& fault) {
        return fault.what();
    }
    return "";
}

}  // namespace

TEST(CheckArchiveLength, EachLimitTakesItsOwnSizeAndRefusesOneByteMore)
{
    EXPECT_EQ(Refusal(kLauncherArchiveLimit), "") << "the most the launcher is known to map";
    EXPECT_NE(Refusal(kLauncherArchiveLimit + 1).find("more than the 1610612736 (1.5 GiB) that the 32-bit launcher"),
              std::string::npos);
    // At the format's own limit the launcher's narrower limit must still be the one named; one
    // byte more changes the reason.
    EXPECT_NE(Refusal(kFormatArchiveLimit).find("that the 32-bit launcher is known to map"), std::string::npos)
        << "what the format holds is still more than the launcher maps";
    EXPECT_NE(Refusal(kFormatArchiveLimit + 1).find("the archive format holds at most 4 GiB"), std::string::npos);
}
