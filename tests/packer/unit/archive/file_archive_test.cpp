// An archive made elsewhere, as embed copies it into the bundle.
#include <gtest/gtest.h>

#include "packer/archive/file_archive.h"

namespace sfxpack {
namespace {

// Sends six bytes from a memory source through FileArchive into a memory sink and compares them,
// while a listener adds up the byte counts reported to it and counts the finished files.
class Counter final : public ProgressListener {
public:
    void Advance(std::uint64_t bytes) override { this->bytes += bytes; }
    void FileDone() override { ++files; }
    std::uint64_t bytes = 0;
    int files = 0;
};

TEST(FileArchive, Bytes_AreCopiedAsTheyAreAndCountAsOneFile)
{
    std::vector<std::uint8_t> bytes = {4, 0, 0, 0, 0xAB, 0xCD};
    MemorySource file("archive.bin", bytes);
    Counter progress;
    FileArchive archive(file, progress);
    MemorySink out;
    archive.WriteTo(out);
    EXPECT_EQ(archive.Size(), bytes.size());
    EXPECT_EQ(out.Bytes(), bytes) << "embed changes not a byte of the archive it is given";
    // The sum over the Advance calls, however the copy is divided.
    EXPECT_EQ(progress.bytes, bytes.size());
    EXPECT_EQ(progress.files, 1);
}

}  // namespace
}  // namespace sfxpack
