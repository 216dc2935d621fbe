// The lines of `sfxpack list`: sizes aligned, attributes as letters, the time in UTC, the name escaped.
#include <gtest/gtest.h>

#include "packer/archive/archive_writer.h"
#include "packer/cli/list_report.h"

using namespace sfxpack;

namespace {

constexpr std::uint64_t kTicksAt2000 = 125911584000000000;  // 2000-01-01 00:00:00 UTC as a FILETIME

StoredEntry Entry(std::string name, std::uint32_t size, std::uint32_t attributes)
{
    StoredEntry entry;
    entry.name = std::move(name);
    entry.dataSize = size;
    entry.attributes = attributes;
    entry.lastWriteTime = kTicksAt2000;
    return entry;
}

}  // namespace

TEST(ListReport, AttributeLetters_ADashForEachClearBitAndTheRestInHex)
{
    struct Case {
        std::uint32_t attributes;
        const char* letters;
    };
    for (const Case& c : {Case{0, "----"}, Case{kAttributeArchive, "---A"},
                          Case{kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeArchive, "RHSA"},
                          Case{kAttributeArchive | 0x100, "---A+0x100"}, Case{0x80000000, "----+0x80000000"}})
        EXPECT_EQ(AttributeLetters(c.attributes), c.letters) << std::hex << c.attributes;
}

TEST(ListReport, Lines_AlignSizesToTheWidestAndShowNamesEscaped)
{
    CodePage japanese = *CodePage::Open(932);
    std::vector<StoredEntry> entries = {Entry("setup.exe", 123456, kAttributeArchive),
                                        Entry("sub\\a.txt", 7, kAttributeReadOnly | kAttributeArchive),
                                        Entry("bad\x1b", 0, kAttributeArchive)};
    std::size_t width = SizeWidth(entries);
    EXPECT_EQ(width, 6u);
    std::string time = "2000-01-01 00:00:00.0000000";
    EXPECT_EQ(ListLine(entries[0], width, japanese), "123456  ---A  " + time + "  setup.exe\n");
    EXPECT_EQ(ListLine(entries[1], width, japanese), "     7  R--A  " + time + "  sub\\a.txt\n")
        << "backslashes stay, they separate the archive's folders";
    EXPECT_EQ(ListLine(entries[2], width, japanese), "     0  ---A  " + time + "  bad\\x1b\n")
        << "no name may send an escape sequence to the terminal";
    EXPECT_EQ(SizeWidth({}), 1u);
}
