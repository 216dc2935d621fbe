// Reading and checking archives that another tool, or an attacker, may have made.
#include <gtest/gtest.h>

#include <algorithm>

#include "packer/archive/archive_reader.h"
#include "fixtures/raw_archive.h"

using namespace sfxpack;

namespace {

CodePage ShiftJis() { return *CodePage::Open(932); }

ArchiveScan Scan(const std::vector<std::uint8_t>& bytes)
{
    MemorySource source("archive.bin", bytes);
    return ScanArchive({source, 0, bytes.size()}, ShiftJis());
}

ArchiveScan Check(const std::vector<std::uint8_t>& bytes)
{
    MemorySource source("archive.bin", bytes);
    return CheckArchive({source, 0, bytes.size()}, ShiftJis());
}

}  // namespace

TEST(ScanArchive, EntriesAtOddOffsets_AreReadFieldByField)
{
    std::vector<std::uint8_t> bytes = RawArchive().Entry("a", "xy", 0x21, 0x0123456789ABCDEF).Entry("\x95\x5C\x5Cx.txt", "").Entry("c", "z").Bytes();
    ArchiveScan scan = Scan(bytes);
    ASSERT_FALSE(scan.fault) << scan.fault->what;
    ASSERT_EQ(scan.entries.size(), 3u);
    EXPECT_EQ(scan.entries[0].attributes, 0x21u);
    EXPECT_EQ(scan.entries[0].lastWriteTime, 0x0123456789ABCDEFull);
    EXPECT_EQ(scan.entries[0].dataOffset, 4u + 18 + 1);
    EXPECT_EQ(scan.entries[1].offset, 25u) << "the second entry begins at an odd offset";
    EXPECT_EQ(scan.entries[1].name, "\x95\x5C\x5Cx.txt");
    EXPECT_EQ(scan.entries[1].dataSize, 0u);
    EXPECT_EQ(scan.entries[2].offset, 25u + 18 + 8);
    EXPECT_EQ(ShownName(scan.entries[1].name, ShiftJis()), "表\\x.txt");
}

TEST(ScanArchive, EmptyArchive_HasNoEntriesAndNoFault)
{
    ArchiveScan scan = Scan(RawArchive().Bytes());
    EXPECT_FALSE(scan.fault);
    EXPECT_TRUE(scan.entries.empty());
}

struct Malformed {
    const char* description;
    std::vector<std::uint8_t> bytes;
    std::size_t entry;      // 0: the length field
    std::uint64_t offset;
    const char* expected;
};

void PrintTo(const Malformed& malformed, std::ostream* out) { *out << malformed.description; }

class ScanArchiveFinds : public testing::TestWithParam<Malformed> {};

TEST_P(ScanArchiveFinds, FirstFault_WithEntryAndOffset)
{
    const Malformed& malformed = GetParam();
    ArchiveScan scan = Scan(malformed.bytes);
    ASSERT_TRUE(scan.fault) << malformed.description << " passed";
    EXPECT_EQ(scan.fault->entry, malformed.entry) << malformed.description;
    EXPECT_EQ(scan.fault->offset, malformed.offset) << malformed.description;
    EXPECT_NE(scan.fault->what.find(malformed.expected), std::string::npos)
        << malformed.description << ": " << scan.fault->what;
    EXPECT_EQ(scan.entries.size(), malformed.entry == 0 ? 0 : malformed.entry - 1) << "entries before the fault are kept";
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ScanArchiveFinds,
    testing::Values(
        Malformed{"three bytes", {4, 0, 0}, 0, 0, "too short for its 4-byte TotalLength"},
        Malformed{"TotalLength 0", RawArchive().Bytes(0), 0, 0, "TotalLength is 0, below the 4"},
        Malformed{"TotalLength beyond the resource", RawArchive().Entry("a", "abc").Bytes(40), 0, 0,
                  "TotalLength is 40 but the archive holds 26 bytes"},
        Malformed{"TotalLength short of the resource", RawArchive().Entry("a", "abc").Bytes(25), 0, 0,
                  "TotalLength is 25 but the archive holds 26 bytes"},
        Malformed{"NameLength 0", RawArchive().Entry(0, "", 0, "").Bytes(), 1, 4, "NameLength is 0, outside 1 to 259"},
        Malformed{"NameLength 260", RawArchive().Entry(260, std::string(260, 'n'), 0, "").Bytes(), 1, 4,
                  "NameLength is 260"},
        Malformed{"zero byte in the name", RawArchive().Entry("a", "1").Entry(std::string("b\0c", 3), "").Bytes(), 2, 24,
                  "zero byte at position 1"},
        Malformed{"DataSize beyond TotalLength", RawArchive().Entry(1, "a", 100, "xyz").Bytes(), 1, 4,
                  "DataSize is 100 but only 3 bytes remain"},
        Malformed{"fixed part cut off", RawArchive().Raw(std::string("\x05\x00name", 6)).Bytes(), 1, 4,
                  "reach beyond TotalLength"},
        Malformed{"one stray byte behind the last entry", RawArchive().Entry("a", "b").Raw("!").Bytes(), 2, 24,
                  "only 1 byte remains"}));

TEST(CheckArchive, NamesThatWouldLeaveTheTarget_AreFaultsOfTheirEntry)
{
    ArchiveScan scan = Check(RawArchive().Entry("ok.txt", "1").Entry("..\\..\\evil.txt", "2").Bytes());
    ASSERT_TRUE(scan.fault);
    EXPECT_EQ(scan.fault->entry, 2u);
    EXPECT_EQ(scan.fault->offset, 4u + 18 + 6 + 1);
    EXPECT_EQ(scan.fault->name, "..\\..\\evil.txt");
    EXPECT_NE(scan.fault->what.find("'..' component"), std::string::npos) << scan.fault->what;
    EXPECT_EQ(scan.entries.size(), 1u);
}

TEST(CheckArchive, NamesDifferingInCase_AreAFaultOfTheLaterEntry)
{
    ArchiveScan scan = Check(RawArchive().Entry("Setup.exe", "1").Entry("SETUP.EXE", "2").Bytes());
    ASSERT_TRUE(scan.fault);
    EXPECT_EQ(scan.fault->entry, 2u);
    EXPECT_NE(scan.fault->what.find("entry 1 'Setup.exe'"), std::string::npos) << scan.fault->what;
}

TEST(CheckArchive, LayoutFaultBeforeANameFault_IsTheOneReported)
{
    ArchiveScan scan = Check(RawArchive().Entry(0, "", 0, "").Entry("..", "").Bytes());
    ASSERT_TRUE(scan.fault);
    EXPECT_EQ(scan.fault->entry, 1u);
    EXPECT_NE(scan.fault->what.find("NameLength is 0"), std::string::npos);
}

TEST(DescribeFault, NamesEntryArchiveOffsetAndFileOffset)
{
    ArchiveFault fault{25, 2, "b.txt", "DataSize is 9 but only 3 bytes remain before TotalLength"};
    EXPECT_EQ(DescribeFault(fault, 0x1000),
              "entry 2 'b.txt' at archive offset 25 (file offset 4121): DataSize is 9 but only 3 bytes remain before "
              "TotalLength");
    EXPECT_EQ(DescribeFault({0, 0, "", "TotalLength is 0"}, 0), "archive offset 0 (file offset 0): TotalLength is 0");
}
