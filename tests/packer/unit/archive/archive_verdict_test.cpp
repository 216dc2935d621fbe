// What verify and a checked embed find in an archive: the fault that refuses it, or the warnings it deserves.
#include <gtest/gtest.h>

#include "packer/archive/archive_verdict.h"
#include "packer/archive/work_directory_room.h"
#include "fixtures/raw_archive.h"

namespace sfxpack {
namespace {

ArchiveVerdict Judge(const std::vector<std::uint8_t>& bytes, std::size_t tempPathLength = kDefaultTempPathLength)
{
    MemorySource source("archive.bin", bytes);
    return JudgeArchive({source, 0, bytes.size()}, tempPathLength, *CodePage::Open(932), "bundle.exe");
}

TEST(ArchiveVerdict, ArchiveWithoutEntries_IsSoundButWarnsThatItUnpacksNothing)
{
    ArchiveVerdict verdict = Judge(RawArchive().Bytes());
    EXPECT_FALSE(verdict.scan.fault) << verdict.scan.fault->what;
    ASSERT_EQ(verdict.warnings.size(), 1u);
    EXPECT_EQ(verdict.warnings[0].kind, ArchiveWarning::UnpacksNothing);
    EXPECT_EQ(verdict.warnings[0].subject, "bundle.exe");
}

TEST(ArchiveVerdict, RefusedArchive_GetsNoWarningBesideItsFault)
{
    ArchiveVerdict verdict = Judge(RawArchive().Bytes(40));
    EXPECT_TRUE(verdict.scan.fault) << "TotalLength says 40 bytes of 4";
    EXPECT_TRUE(verdict.warnings.empty()) << verdict.warnings[0].message;
}

TEST(ArchiveVerdict, NameBeyondTheWorkDirectorysRoom_IsTheFaultUnlessTheRuleIsOff)
{
    std::vector<std::uint8_t> bytes = RawArchive().Entry("setup.exe", "MZ").Entry(std::string(200, 'n'), "x").Bytes();
    ArchiveVerdict refused = Judge(bytes, 120);
    ASSERT_TRUE(refused.scan.fault);
    EXPECT_EQ(refused.scan.fault->entry, 2u);
    EXPECT_FALSE(Judge(bytes, 0).scan.fault) << "a --temp-path-length of 0 checks no work directory";
    EXPECT_TRUE(Judge(bytes, 0).warnings.empty());
}

}  // namespace
}  // namespace sfxpack
