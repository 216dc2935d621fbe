// The archive as it is written: byte for byte, with contents streamed from the files.
#include <gtest/gtest.h>

#include "packer/archive/archive_writer.h"
#include "packer/io/fault.h"
#include "packer/io/file_time.h"
#include "temp_folder.h"

using namespace sfxpack;

namespace {

// Packs small files from a temporary folder into memory and compares the bytes with the archive
// layout, then checks the time conversions whose ticks that layout stores. This helper builds the
// archive, writes it to a memory sink and compares the announced size with the bytes produced, so
// layout tests that go through it check Size() as well. A Fault raised on the way passes through
// to the caller, which the changed-file test relies on.
std::vector<std::uint8_t> Written(const std::vector<ArchiveMember>& members)
{
    ProgressListener quiet;
    PayloadArchive archive(members, quiet);
    MemorySink sink;
    archive.WriteTo(sink);
    EXPECT_EQ(sink.Bytes().size(), archive.Size()) << "Size() must announce what WriteTo writes";
    return sink.Bytes();
}

constexpr std::uint64_t kJanuaryFirst2000 = 0x01BF53EB256D4000;  // 2000-01-01 00:00:00 UTC

class Counter final : public ProgressListener {
public:
    void Advance(std::uint64_t bytes) override { bytes_ += bytes; }
    void FileDone() override { ++files_; }
    std::uint64_t bytes_ = 0, files_ = 0;
};

}  // namespace

TEST(PayloadArchive, OneFile_IsTheDocumentedThirtyTwoBytes)
{
    TempFolder folder;
    ArchiveMember member{"a\\b.txt", kAttributeArchive, kJanuaryFirst2000, 3, folder.Write("b.txt", "abc")};
    // In order: TotalLength 32, NameLength 7, seven name bytes, attributes 0x20, DataSize 3, eight
    // time bytes with the lowest first, and the contents. That is 4 + 2 + 7 + 4 + 4 + 8 + 3 = 32,
    // so TotalLength counts its own four bytes.
    std::vector<std::uint8_t> expected = {0x20, 0x00, 0x00, 0x00, 0x07, 0x00, 0x61, 0x5C, 0x62, 0x2E, 0x74,
                                          0x78, 0x74, 0x20, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
                                          0x40, 0x6D, 0x25, 0xEB, 0x53, 0xBF, 0x01, 0x61, 0x62, 0x63};
    EXPECT_EQ(Written({member}), expected);
}

TEST(PayloadArchive, NoFiles_IsTheLengthFieldAlone)
{
    EXPECT_EQ(Written({}), (std::vector<std::uint8_t>{0x04, 0x00, 0x00, 0x00}));
}

TEST(PayloadArchive, EmptyFile_TakesOnlyItsHeadAndTheNextEntryFollows)
{
    TempFolder folder;
    std::vector<std::uint8_t> bytes = Written({
        {"e", kAttributeArchive, 1, 0, folder.Write("e", "")},
        {"f", kAttributeArchive | kAttributeReadOnly, 2, 2, folder.Write("f", "hi")},
    });
    // A one-letter name makes a head of 2 + 1 + 4 + 4 + 8 = 19 bytes; the second entry adds two
    // bytes of data for 21.
    ASSERT_EQ(bytes.size(), 4u + 19 + 21);
    EXPECT_EQ(bytes[0], 44);
    EXPECT_EQ(bytes[4 + 19], 1) << "the second NameLength must sit right behind the empty file's fixed part";
    EXPECT_EQ(bytes[4 + 19 + 2], 'f');
    EXPECT_EQ(bytes[4 + 19 + 3], 0x21) << "read-only and archive bits";
    EXPECT_EQ(std::string(bytes.end() - 2, bytes.end()), "hi");
}

TEST(PayloadArchive, LargeFile_StreamsInPiecesAndReportsProgress)
{
    TempFolder folder;
    // The extra 17 bytes leave a last piece shorter than any power-of-two buffer above 16 bytes.
    // The period of 251 does not divide such buffer sizes, so a piece repeated or swapped would
    // show in the comparison.
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    Counter counter;
    PayloadArchive archive({{"big", kAttributeArchive, 0, content.size(), folder.Write("big", content)}}, counter);
    MemorySink sink;
    archive.WriteTo(sink);
    EXPECT_EQ(std::string(sink.Bytes().end() - static_cast<std::ptrdiff_t>(content.size()), sink.Bytes().end()), content);
    // Progress counts file contents alone: the 25 bytes of TotalLength and entry head are in the
    // sink but not in this sum.
    EXPECT_EQ(counter.bytes_, content.size());
    EXPECT_EQ(counter.files_, 1u);
}

TEST(PayloadArchive, FileThatChangedSinceItWasListed_IsAFaultThatNamesIt)
{
    TempFolder folder;
    std::string shrunk = folder.Write("shrunk", "ab");
    std::string grown = folder.Write("grown", "abcdef");
    // The listed size goes into the head before the contents are known, so a mismatch either way
    // would spoil the layout: 2 bytes listed as 5, and 6 bytes listed as 3.
    for (auto [path, listedSize, expected] : {std::tuple{shrunk, 5, "became shorter"}, std::tuple{grown, 3, "grew"}}) {
        try {
            Written({{"x", kAttributeArchive, 0, static_cast<std::uint64_t>(listedSize), path}});
            ADD_FAILURE() << path << " was packed although its size changed";
        } catch (const Fault& fault) {
            // The fault carries the path on disk, not the archive name "x", so the user can find
            // the file.
            EXPECT_EQ(fault.subject(), path);
            EXPECT_NE(std::string(fault.what()).find(expected), std::string::npos) << fault.what();
        }
    }
}

TEST(FileTime, UnixTimes_ConvertToTicksSince1601)
{
    // 1601 to 1970 is 11644473600 seconds, at 10000000 ticks each.
    EXPECT_EQ(FileTimeFromUnix({0, 0}), 116444736000000000ull);
    EXPECT_EQ(FileTimeFromUnix({946684800, 0}), kJanuaryFirst2000);
    EXPECT_EQ(FileTimeFromUnix({946684800, 123456789}), kJanuaryFirst2000 + 1234567) << "kept to 100 ns";
    EXPECT_EQ(FileTimeFromUnix({-11644473600, 0}), 0u) << "1601-01-01 itself";
    EXPECT_FALSE(FileTimeFromUnix({-11644473601, 0})) << "before 1601";
    // The way back yields 1234567 * 100 = 123456700 ns; the last 89 ns were dropped when the ticks
    // were made.
    timespec back = UnixFromFileTime(kJanuaryFirst2000 + 1234567);
    EXPECT_EQ(back.tv_sec, 946684800);
    EXPECT_EQ(back.tv_nsec, 123456700);
}

TEST(FileTime, Shown_InUtcToTheTick)
{
    EXPECT_EQ(FormatFileTime(kJanuaryFirst2000 + 1234567), "2000-01-01 00:00:00.1234567");
    EXPECT_EQ(FormatFileTime(0), "1601-01-01 00:00:00.0000000");
}
