// Random access to bytes: a window into another source (an archive's entry), memory, pieces for digests.
#include <gtest/gtest.h>

#include <numeric>

#include "packer/base/fault.h"
#include "packer/io/byte_source.h"

namespace sfxpack {
namespace {

std::vector<std::uint8_t> Counting(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(SliceSource, Reads_ComeFromTheWindowOfTheWholeSource)
{
    std::vector<std::uint8_t> bytes = Counting(64);
    MemorySource whole("archive.bin", bytes);
    SliceSource setup("archive.bin: setup.exe", whole, 10, 20);
    EXPECT_EQ(setup.Size(), 20u);
    EXPECT_EQ(setup.Read(0, 3), (std::vector<std::uint8_t>{10, 11, 12}));
    EXPECT_EQ(setup.Read(17, 3), (std::vector<std::uint8_t>{27, 28, 29})) << "the window's last bytes";
}

TEST(SliceSource, ReadPastTheWindow_IsAFaultNamingTheSliceEvenWhereTheWholeGoesOn)
{
    std::vector<std::uint8_t> bytes = Counting(64);
    MemorySource whole("archive.bin", bytes);
    SliceSource setup("archive.bin: setup.exe", whole, 10, 20);
    try {
        setup.Read(18, 3);
        FAIL() << "read 3 bytes at 18 of a 20-byte window";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.subject(), "archive.bin: setup.exe");
    }
}

TEST(MemorySource, ReadPastTheEnd_IsAFaultThatSaysWhereAndHowLong)
{
    std::vector<std::uint8_t> bytes = Counting(8);
    MemorySource source("stub.exe", bytes);
    try {
        source.Read(6, 4);
        FAIL() << "read 4 bytes at 6 of 8";
    } catch (const Fault& fault) {
        EXPECT_EQ(fault.subject(), "stub.exe");
        EXPECT_NE(std::string(fault.what()).find("4 bytes at offset 6"), std::string::npos) << fault.what();
    }
    EXPECT_TRUE(source.Read(8, 0).empty()) << "nothing at the very end is inside";
}

TEST(ByteSource, ForEachPiece_HandsOnEveryByteInOrderInPiecesOfAMebibyte)
{
    std::vector<std::uint8_t> bytes = Counting((1 << 20) * 2 + 5);
    MemorySource source("big.bin", bytes);
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint8_t> seen;
    source.ForEachPiece([&](std::uint64_t offset, std::span<std::uint8_t> piece) {
        offsets.push_back(offset);
        seen.insert(seen.end(), piece.begin(), piece.end());
    });
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 1 << 20, 2 << 20}));
    EXPECT_EQ(seen, bytes);
}

}  // namespace
}  // namespace sfxpack
