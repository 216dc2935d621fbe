// The PE checksum as Windows computes it, fed in any pieces.
#include <gtest/gtest.h>

#include <random>

#include "packer/pe/pe_checksum.h"

using sfxpack::PeChecksum;

namespace {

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
    for (std::size_t step : {1, 3, 2, 999, 1, 4096, 7}) {
        pieces.Add(std::span(bytes.data() + at, step));
        at += step;
    }
    pieces.Add(std::span(bytes.data() + at, bytes.size() - at));
    EXPECT_EQ(pieces.Finish(), whole);
}

// The sum is taken several bytes at a time; it must agree with the definition, one 16-bit word at a time
// with the carry folded back after each, also where carries pile up (runs of 0xFF) and at odd lengths.
TEST(PeChecksum, WideSummation_AgreesWithTheWordByWordDefinition)
{
    auto definition = [](const std::vector<std::uint8_t>& bytes) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            sum += bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        return sum + static_cast<std::uint32_t>(bytes.size());
    };
    std::mt19937 random(11);
    for (std::size_t length : {5u, 7u, 8u, 9u, 15u, 4096u, 65537u, 1000003u}) {
        std::vector<std::uint8_t> noise(length), ones(length, 0xFF);
        for (std::uint8_t& byte : noise)
            byte = static_cast<std::uint8_t>(random());
        EXPECT_EQ(Sum(noise), definition(noise)) << length << " random bytes";
        EXPECT_EQ(Sum(ones), definition(ones)) << length << " bytes of 0xFF";
    }
}
