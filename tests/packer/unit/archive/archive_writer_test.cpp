// The archive as it is written: byte for byte, with contents streamed from the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "packer/archive/archive_writer.h"
#include "packer/base/fault.h"
#include "packer/io/file_time.h"
#include "fixtures/temp_folder.h"

using namespace sfxpack;

namespace {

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
    ArchiveMember member{"a\\b.txt", kAttributeArchive, kJanuaryFirst2000, 3, folder.Write("b.txt", "abc"), {}};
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
        {"e", kAttributeArchive, 1, 0, folder.Write("e", ""), {}},
        {"f", kAttributeArchive | kAttributeReadOnly, 2, 2, folder.Write("f", "hi"), {}},
    });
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
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    Counter counter;
    PayloadArchive archive({{"big", kAttributeArchive, 0, content.size(), folder.Write("big", content), {}}}, counter);
    MemorySink sink;
    archive.WriteTo(sink);
    EXPECT_EQ(std::string(sink.Bytes().end() - static_cast<std::ptrdiff_t>(content.size()), sink.Bytes().end()), content);
    EXPECT_EQ(counter.bytes_, content.size());
    EXPECT_EQ(counter.files_, 1u);
}

TEST(PayloadArchive, FileThatChangedSinceItWasListed_IsAFaultThatNamesIt)
{
    TempFolder folder;
    std::string path = folder.Write("file", "abcd");
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    timespec listed = status.st_mtim;
    timespec earlier{listed.tv_sec - 1, listed.tv_nsec};
    timespec finer{listed.tv_sec, (listed.tv_nsec + 1) % 1000000000};
    struct Case {
        const char* description;
        std::uint64_t listedSize;
        std::optional<timespec> listedTime;
        const char* expected;
    };
    for (const Case& c : {Case{"shorter than listed", 5, listed, "became shorter"},
                          Case{"longer than listed", 3, listed, "grew"},
                          Case{"rewritten in the same size, a second later", 4, earlier, "modification time"},
                          Case{"rewritten within the same second", 4, finer, "modification time"}}) {
        try {
            Written({{"x", kAttributeArchive, 0, c.listedSize, path, c.listedTime}});
            ADD_FAILURE() << c.description << ": packed although it changed";
        } catch (const Fault& fault) {
            EXPECT_EQ(fault.subject(), path) << c.description;
            EXPECT_NE(std::string(fault.what()).find(c.expected), std::string::npos) << c.description << ": " << fault.what();
        }
    }
    EXPECT_NO_THROW(Written({{"x", kAttributeArchive, 0, 4, path, listed}})) << "unchanged since it was listed";
}

TEST(FileTime, UnixTimes_ConvertToTicksSince1601)
{
    EXPECT_EQ(FileTimeFromUnix({0, 0}), 116444736000000000ull);
    EXPECT_EQ(FileTimeFromUnix({946684800, 0}), kJanuaryFirst2000);
    EXPECT_EQ(FileTimeFromUnix({946684800, 123456789}), kJanuaryFirst2000 + 1234567) << "kept to 100 ns";
    EXPECT_EQ(FileTimeFromUnix({-11644473600, 0}), 0u) << "1601-01-01 itself";
    EXPECT_FALSE(FileTimeFromUnix({-11644473601, 0})) << "before 1601";
    EXPECT_EQ(FileTimeFromUnix({910692730085, 477580700}), kLatestFileTime) << "the last tick below 2^63";
    EXPECT_FALSE(FileTimeFromUnix({910692730085, 477580800})) << "2^63 is no file time for Windows";
    EXPECT_FALSE(FileTimeFromUnix({910692730086, 0})) << "a second later";
    timespec back = UnixFromFileTime(kJanuaryFirst2000 + 1234567);
    EXPECT_EQ(back.tv_sec, 946684800);
    EXPECT_EQ(back.tv_nsec, 123456700);
}

TEST(FileTime, Shown_InUtcToTheTick)
{
    EXPECT_EQ(FormatFileTime(kJanuaryFirst2000 + 1234567), "2000-01-01 00:00:00.1234567");
    EXPECT_EQ(FormatFileTime(0), "1601-01-01 00:00:00.0000000");
}
