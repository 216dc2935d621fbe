// The PE checksum as Windows computes it, fed in any pieces.
#include <gtest/gtest.h>

#include <random>

#include "packer/pe_checksum.h"

using sfxpack::PeChecksum;

namespace {

// Sums byte vectors with PeChecksum and compares the results with values worked out by hand, then
// feeds one input in uneven pieces. Add may be called repeatedly before Finish gives the sum.
std::uint32_t Sum(const std::vector<std::uint8_t>& bytes)
{
    PeChecksum checksum;
    checksum.Add(bytes);
    return checksum.Finish();
}

}  // namespace

TEST(PeChecksum, SmallInputs_AreWordSumsPlusLength)
{
    EXPECT_EQ(Sum({}), 0u);
    EXPECT_EQ(Sum({0x01, 0x02, 0x03}), 0x0201u + 0x0003u + 3u) << "an odd last byte counts as a low byte";
    // 0xFFFF + 0x0002 = 0x10001, which folds to 0x0002; the length 4 is added unfolded.
    EXPECT_EQ(Sum({0xFF, 0xFF, 0x02, 0x00}), 0x0002u + 4u) << "the carry out of 16 bits folds back in";
}

TEST(PeChecksum, AnySplitOfTheInput_GivesTheSameSum)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(10001);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    std::uint32_t whole = Sum(bytes);
    PeChecksum pieces;
    std::size_t at = 0;
    // Odd steps make pieces start at offsets 1, 1005 and 5109, in the middle of a word.
    for (std::size_t step : {1, 3, 2, 999, 1, 4096, 7}) {
        pieces.Add(std::span(bytes.data() + at, step));
        at += step;
    }
    pieces.Add(std::span(bytes.data() + at, bytes.size() - at));
    EXPECT_EQ(pieces.Finish(), whole);
}
