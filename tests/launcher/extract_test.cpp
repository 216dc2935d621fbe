// The extractor: every entry of the archive as a file below the current directory, with the directories
// its name passes through, its stored time and attributes; the first failure stops it and undoes nothing.
#include "archive_builder.h"
#include "launcher_test.h"

#include "archive/extract.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// The current directory during these tests. Entry names are relative to it, so recorded calls show
// a\b.txt while lookups of the result use the full path.
const char kOut[] = "C:\\Out";

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// FILETIME is a plain C struct without operator==, so both halves are compared by hand.
bool SameTime(FILETIME a, FILETIME b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Holds the archive of the last Run and the name limit passed to the extractor. A test arranges
// the simulated file system first, calls Run, then looks at the resulting tree and at the journal
// of platform calls.
class Extract : public LauncherTest {
protected:
    // The destination has to exist before it can become the current directory. The extractor is
    // told no destination path, so this is what sends relative names below C:\Out.
    void SetUp() override
    {
        LauncherTest::SetUp();
        sim::AddDirectory(kOut);
        sim::SetCurrentDirectory(kOut);
    }

    // The archive sits at an odd address in a block of exactly its size: every field is read unaligned,
    // and any byte read beyond the resource is reported.
    int Run(const std::string& bytes) { return Run(bytes, (DWORD)bytes.size()); }

    // The size is a parameter of its own so that a test can claim fewer bytes than the archive
    // holds. The block is kept in a member because tests compare recorded data pointers with its
    // address after the extraction has returned.
    int Run(const std::string& bytes, DWORD resourceSize)
    {
        archive_ = std::make_unique<ExactBytes>(bytes, 1);
        return ExtractArchive(archive_->data(), resourceSize, nameRoom_);
    }

    // Builds the bytes and reports their full length as the resource size, so a wrong length has
    // to come from the builder itself, through TotalLength or a raw entry.
    int Run(const ArchiveBuilder& archive) { return Run(archive.Bytes()); }

    // Valid after a Run, and until the next one replaces the block. Adding an offset in the layout
    // gives the address at which a field must have been read.
    const unsigned char* ArchiveAddress() const { return archive_->data(); }

    std::unique_ptr<ExactBytes> archive_;
    // Passed on by Run, so a test that wants a limit must set it beforehand.
    DWORD nameRoom_ = ANY_NAME_LENGTH;
};

// ---- The worked example ---------------------------------------------------------------------------------------

const std::string kWorkedExample = std::string(
    "\x20\x00\x00\x00"                  // TotalLength 32
    "\x07\x00"                          // NameLength 7
    "a\\b.txt"                          // Name
    "\x20\x00\x00\x00"                  // Attributes 0x20
    "\x03\x00\x00\x00"                  // DataSize 3
    "\x00\x40\x6D\x25\xEB\x53\xBF\x01"  // LastWriteTime 2000-01-01 00:00 UTC
    "abc",                              // Data
    32);

// Ties the builder to a layout spelled out by hand: 4 bytes of TotalLength, 2 of NameLength, 7 of
// name, 16 of fixed fields and 3 of data make 32. Without this, the builder and the extractor
// could share a mistake and the other tests would still pass.
TEST_F(Extract, WorkedExample_BuilderWritesTheSameThirtyTwoBytes)
{
    EXPECT_EQ(ArchiveBuilder().File("a\\b.txt", "abc", 0x20, kYear2000).Bytes(), kWorkedExample);
}

TEST_F(Extract, WorkedExample_YieldsDirectoryAAndInItFileBTxt)
{
    ASSERT_EQ(Run(kWorkedExample), 0);

    // The simulated tree marks a directory with a trailing backslash, which tells it from a file
    // of the same name.
    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"a\\", "a\\b.txt"}));
    EXPECT_EQ(sim::FileContent("C:\\Out\\a\\b.txt"), "abc");
    EXPECT_EQ(sim::Attributes("C:\\Out\\a\\b.txt"), 0x20u);
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\a\\b.txt"), kYear2000)) << "the stored time, unchanged";
    EXPECT_EQ(sim::OpenFileHandles(), 0u);
}

// Pins the order as well as the arguments. The time is set while the file is still open, since
// SetFileTime needs the handle, and the attributes follow by name once it is closed.
TEST_F(Extract, WorkedExample_MakesTheDocumentedCallsInOrder)
{
    ASSERT_EQ(Run(kWorkedExample), 0);

    // The trace is limited to the listed functions and shows the path where a call has one.
    // Handles, sizes and flags are checked below from the recorded numbers.
    EXPECT_EQ(sim::Trace({"GetFileAttributesA", "CreateDirectoryA", "CreateFileA", "WriteFile", "SetFileTime",
                          "CloseHandle", "SetFileAttributesA"}),
              (std::vector<std::string>{"GetFileAttributesA a", "CreateDirectoryA a", "CreateFileA a\\b.txt",
                                        "WriteFile", "SetFileTime", "CloseHandle", "SetFileAttributesA a\\b.txt"}));

    sim::Call createDirectory = sim::CallsTo("CreateDirectoryA").at(0);
    EXPECT_EQ(createDirectory.numbers, (std::vector<uint64_t>{0})) << "no security attributes";

    sim::Call create = sim::CallsTo("CreateFileA").at(0);
    // GENERIC_WRITE, share mode 0, no security attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, no template.
    EXPECT_EQ(create.numbers, (std::vector<uint64_t>{0x40000000u, 0, 0, 2, 0x80, 0}));
    // The handle returned by the creation; the write, the time stamp and the close must all carry
    // this one.
    uint64_t file = create.result;

    sim::Call write = sim::CallsTo("WriteFile").at(0);
    EXPECT_EQ(write.numbers[0], file);
    // Data begins at 4 + 2 + 7 + 16 = 29. An equal address proves that the bytes were not copied
    // to a buffer first.
    EXPECT_EQ(write.numbers[1], (uint64_t)(uintptr_t)(ArchiveAddress() + 29)) << "Data goes straight from the archive";
    EXPECT_EQ(write.numbers[2], 3u);
    EXPECT_NE(write.numbers[3], 0u) << "a count of bytes written is passed";
    EXPECT_EQ(write.numbers[4], 0u) << "no overlapped structure";

    sim::Call stamp = sim::CallsTo("SetFileTime").at(0);
    EXPECT_EQ(stamp.numbers[0], file);
    EXPECT_EQ(stamp.numbers[1], 0u) << "creation time untouched";
    EXPECT_EQ(stamp.numbers[2], 0u) << "last-access time untouched";
    // The time is compared by value, as its low and high halves, because the address it was passed
    // at says nothing about its content.
    EXPECT_EQ(stamp.numbers[4], kYear2000.dwLowDateTime);
    EXPECT_EQ(stamp.numbers[5], kYear2000.dwHighDateTime);

    EXPECT_EQ(sim::CallsTo("CloseHandle").at(0).numbers[0], file);
    EXPECT_EQ(sim::CallsTo("SetFileAttributesA").at(0).numbers[0], 0x20u);
}

// ---- Walking the layout -----------------------------------------------------------------------------------------

TEST_F(Extract, EntriesAtOddOffsets_AreEachReadWithTheirOwnFields)
{
    // Two times that differ in both halves, so a time read from the wrong entry or with its halves
    // swapped shows up.
    const FILETIME first = {0x11223344u, 0x01C00000u};
    const FILETIME second = {0xA1B2C3D4u, 0x01D00001u};
    // The second entry starts at offset 25, the third at 48.
    ArchiveBuilder archive;
    // An entry takes 18 bytes besides its name and data. The first ends at 4 + 18 + 1 + 2 = 25 and
    // the second at 25 + 18 + 2 + 3 = 48. Name lengths, data lengths, attributes and times differ
    // between the entries, so a field taken from a neighbour is noticed.
    archive.File("x", "12", FILE_ATTRIBUTE_READONLY, first)
        .File("yy", "345", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, second)
        .File("zzz", "6789", FILE_ATTRIBUTE_ARCHIVE, kYear2000);

    ASSERT_EQ(Run(archive), 0);

    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"x", "yy", "zzz"}));
    EXPECT_EQ(sim::FileContent("C:\\Out\\x"), "12");
    EXPECT_EQ(sim::FileContent("C:\\Out\\yy"), "345");
    EXPECT_EQ(sim::FileContent("C:\\Out\\zzz"), "6789");
    EXPECT_EQ(sim::Attributes("C:\\Out\\x"), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(sim::Attributes("C:\\Out\\yy"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\x"), first));
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\yy"), second));
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\zzz"), kYear2000));
}

// With DataSize 0 the next entry starts right behind the fixed fields. The second file shows that
// the walk found it there.
TEST_F(Extract, EmptyFile_IsCreatedStampedAndTheNextEntryFollowsItsFixedPart)
{
    const FILETIME stamp = {0x01020304u, 0x01C12345u};
    // The old content has to vanish although there is nothing to write over it, so creating the
    // file must truncate it.
    sim::AddFile("C:\\Out\\empty.txt", "old content");

    ASSERT_EQ(Run(ArchiveBuilder().File("empty.txt", "", 0x21, stamp).File("next.txt", "n")), 0);

    EXPECT_EQ(sim::FileContent("C:\\Out\\empty.txt"), "") << "an existing file is truncated to nothing";
    EXPECT_EQ(sim::Attributes("C:\\Out\\empty.txt"), 0x21u);
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\empty.txt"), stamp));
    EXPECT_EQ(sim::FileContent("C:\\Out\\next.txt"), "n");
}

// The parameter is the TotalLength stored in a resource of four bytes, which consists of that
// field alone.
class ExtractNoEntries : public Extract, public ::testing::WithParamInterface<uint32_t> {};

// TotalLength counts its own four bytes, so 4 is an archive without entries. Values below 4 are
// treated the same way and not as malformed.
TEST_P(ExtractNoEntries, TotalLengthUpToFour_SucceedsWithoutAnyPlatformCall)
{
    EXPECT_EQ(Run(Le32(GetParam())), 0);
    // The message after the macro is evaluated only on failure, when the journal has a first
    // element; at(0) is not reached with an empty journal. The test also relies on the fixture's
    // own set-up leaving no calls in the journal.
    EXPECT_TRUE(sim::Journal().empty()) << "first call: " << sim::Journal().at(0).function;
    EXPECT_TRUE(sim::Tree(kOut).empty());
}

INSTANTIATE_TEST_SUITE_P(TotalLength, ExtractNoEntries, ::testing::Values(0u, 1u, 2u, 3u, 4u));

class ExtractShortResource : public Extract, public ::testing::WithParamInterface<int> {};

// Contrast with the test above: a TotalLength below 4 is accepted, but a resource too small to
// hold the field is refused with 1. The block is exactly as long as the parameter says, so reading
// all four bytes regardless would be reported.
TEST_P(ExtractShortResource, ResourceShorterThanItsLengthField_IsMalformed)
{
    std::string bytes(GetParam(), '\x04');
    EXPECT_EQ(Run(bytes), 1);
    EXPECT_TRUE(sim::Journal().empty());
}

INSTANTIATE_TEST_SUITE_P(ResourceSize, ExtractShortResource, ::testing::Values(0, 1, 2, 3));

TEST_F(Extract, BytesBeyondTotalLength_AreNeverRead)
{
    // A whole further entry lies in the resource behind TotalLength.
    ArchiveBuilder archive;
    // 4 for TotalLength, then 18 + 10 + 2 for the entry inside.txt with its two bytes of data: the
    // limit is 34, exactly where the second entry starts.
    archive.File("inside.txt", "in").File("outside.txt", "out").TotalLength(4 + 18 + 10 + 2);

    ASSERT_EQ(Run(archive), 0);

    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"inside.txt"}));
}

// The entry itself is well-formed, yet not even this first file may appear. TotalLength therefore
// has to be checked against the resource size before the walk begins, not when an entry runs over
// the end.
TEST_F(Extract, TotalLengthBeyondTheResource_WritesNothing)
{
    ArchiveBuilder archive;
    archive.File("ok.txt", "ok");
    std::string bytes = archive.Bytes();

    // The archive is 4 + 18 + 6 + 2 = 30 bytes long and says so, while the resource is declared as
    // 29.
    EXPECT_EQ(Run(bytes, (DWORD)bytes.size() - 1), 1);

    EXPECT_TRUE(sim::Tree(kOut).empty());
    EXPECT_EQ(sim::CountCalls("CreateFileA"), 0u);
}

// ---- Malformed entries: each is refused before anything of it is written ---------------------------------------

struct MalformedCase {
    const char* description;
    // Appends the broken entry behind a good one. TotalLength still covers the appended bytes, so
    // the entry is refused for its own fields and not for a wrong total.
    std::function<void(ArchiveBuilder&)> appendBrokenEntry;
};

// Needed here for readable failures: the struct holds a std::function, which has no useful printed
// form.
void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.description;
}

class ExtractMalformed : public Extract, public ::testing::WithParamInterface<MalformedCase> {};

// The good entry in front proves two things: the walk got as far as the broken one, and a failure
// does not remove what was already extracted.
TEST_P(ExtractMalformed, BrokenEntry_FailsAndKeepsTheEarlierOne)
{
    ArchiveBuilder archive;
    archive.File("ok.txt", "ok");
    GetParam().appendBrokenEntry(archive);

    EXPECT_EQ(Run(archive), 1);

    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"ok.txt"}));
    EXPECT_EQ(sim::CountCalls("CreateFileA"), 1u) << "only the good entry reaches the system";
    // No name in these archives contains a backslash before the point of refusal, so the expected
    // count of directory calls is zero for the good entry too.
    EXPECT_EQ(sim::CountCalls("GetFileAttributesA") + sim::CountCalls("CreateDirectoryA"), 0u);
}

// The good entry ends at offset 30, so data behind a three-byte name starts at 30 + 2 + 3 + 16 =
// 51, and four bytes of it make TotalLength 55. A DataSize of 5 would end at 56, one too far. With
// 0xFFFFFFFF a 32-bit sum wraps to 50 and looks as if it fitted, so the size has to be compared
// with the bytes remaining. The name with a zero byte is given an explicit length, since a plain
// literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Guards, ExtractMalformed,
    ::testing::Values(
        MalformedCase{"only one byte of NameLength inside TotalLength",
                      [](ArchiveBuilder& a) { a.RawBytes("\x05"); }},
        MalformedCase{"NameLength 0", [](ArchiveBuilder& a) { a.RawEntry(0, "", 1, "x"); }},
        MalformedCase{"NameLength 260", [](ArchiveBuilder& a) { a.RawEntry(260, std::string(260, 'n'), 0, ""); }},
        MalformedCase{"NameLength 0xFFFF", [](ArchiveBuilder& a) { a.RawEntry(0xFFFF, "abc", 0, ""); }},
        MalformedCase{"name reaching beyond TotalLength",
                      [](ArchiveBuilder& a) { a.RawBytes(Le16(10) + "abcde"); }},
        MalformedCase{"fixed part one byte short",
                      [](ArchiveBuilder& a) { a.RawBytes(Le16(3) + "abc" + std::string(15, '\0')); }},
        MalformedCase{"data one byte beyond TotalLength",
                      [](ArchiveBuilder& a) { a.RawEntry(3, "abc", 5, "abcd"); }},
        MalformedCase{"DataSize 0xFFFFFFFF, which would wrap the offset",
                      [](ArchiveBuilder& a) { a.RawEntry(3, "abc", 0xFFFFFFFFu, "abcd"); }},
        MalformedCase{"zero byte inside the name",
                      [](ArchiveBuilder& a) { a.RawEntry(3, std::string("a\0b", 3), 1, "x"); }}));

TEST_F(Extract, NameOf259Bytes_PassesTheGuardsAndReachesTheSystem)
{
    std::string name(259, 'n');

    Run(ArchiveBuilder().File(name, "x"));

    ASSERT_EQ(sim::CountCalls("CreateFileA"), 1u);
    EXPECT_EQ(sim::CallsTo("CreateFileA")[0].strings[0], name);
}

// ---- Names that would not fit below the destination --------------------------------------------------------------

struct NameRoomCase {
    const char* description;
    const char* name;
    // The longest name allowed, in bytes. A directory within the name is measured too, with four
    // more bytes for the search pattern.
    DWORD nameRoom;
    // False means that Run returns 1 and that neither the file nor a directory of the entry exists
    // afterwards.
    bool written;
};

void PrintTo(const NameRoomCase& c, std::ostream* os)
{
    *os << c.description;
}

class ExtractNameRoom : public Extract, public ::testing::WithParamInterface<NameRoomCase> {};

// The name first.txt has 9 bytes and fits the smallest room used, 11, so the second entry alone
// decides the result. For example, abcdefgh\x has 10 bytes and fits into 11, but its directory
// needs 8 + 4 = 12, so the entry is refused at 11 and written at 12.
TEST_P(ExtractNameRoom, NameOrDirectoryBeyondTheRoom_FailsBeforeAnythingOfTheEntryIsWritten)
{
    const NameRoomCase& c = GetParam();
    nameRoom_ = c.nameRoom;

    int result = Run(ArchiveBuilder().File("first.txt", "1").File(c.name, "x"));

    EXPECT_EQ(result, c.written ? 0 : 1);
    EXPECT_EQ(sim::FileContent("C:\\Out\\first.txt"), "1") << "an earlier entry stays";
    EXPECT_EQ(sim::Exists(std::string("C:\\Out\\") + c.name), c.written);
    if (!c.written) {
        // Checking the directories one at a time while creating them would fail here: in
        // a\abcdefgh\x with room 13 the outer one needs 5 and fits, the inner one needs 10 + 4 =
        // 14. The whole name must be measured before the first directory is made.
        EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), 0u) << "no directory of the refused entry is made";
        EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"first.txt"})) << "nothing of the refused entry";
    }
}

// A directory must leave room for the "\\*.*" that the work directory's removal appends to it.
INSTANTIATE_TEST_SUITE_P(
    Rooms, ExtractNameRoom,
    ::testing::Values(NameRoomCase{"name that just fits", "sub\\file.txt", 12, true},
                      NameRoomCase{"name one byte longer than the room", "sub\\file.txt", 11, false},
                      NameRoomCase{"directory that can just be searched", "abcdefgh\\x", 12, true},
                      NameRoomCase{"name fits but its directory cannot be searched", "abcdefgh\\x", 11, false},
                      // The outer directory alone would fit: the inner one decides before either is made.
                      NameRoomCase{"inner directory that can just be searched", "a\\abcdefgh\\x", 14, true},
                      NameRoomCase{"name fits but its inner directory cannot be searched", "a\\abcdefgh\\x", 13,
                                   false},
                      NameRoomCase{"any name", "sub\\file.txt", ANY_NAME_LENGTH, true}));

// ---- Directories of a name -------------------------------------------------------------------------------------

TEST_F(Extract, NameWithoutBackslash_MakesNoDirectoryTest)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("plain.txt", "p")), 0);

    EXPECT_EQ(sim::CountCalls("GetFileAttributesA"), 0u);
    EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), 0u);
    EXPECT_EQ(sim::FileContent("C:\\Out\\plain.txt"), "p");
}

// CreateDirectoryA makes one level at a time and fails if the parent is missing, hence the order.
// Each level is queried just before it is made.
TEST_F(Extract, NestedName_CreatesItsDirectoriesOutermostFirst)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("sub\\deeper\\f.dat", "f")), 0);

    EXPECT_EQ(sim::Trace({"GetFileAttributesA", "CreateDirectoryA", "CreateFileA"}),
              (std::vector<std::string>{"GetFileAttributesA sub", "CreateDirectoryA sub",
                                        "GetFileAttributesA sub\\deeper", "CreateDirectoryA sub\\deeper",
                                        "CreateFileA sub\\deeper\\f.dat"}));
    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"sub\\", "sub\\deeper\\", "sub\\deeper\\f.dat"}));
}

TEST_F(Extract, NestedName_WithOuterDirectoryPresent_CreatesOnlyTheInnerOne)
{
    // Spelled in capitals, because file names are matched without regard to case: the query for
    // sub must find SUB, and the new directory goes below it.
    sim::AddDirectory("C:\\Out\\SUB");

    ASSERT_EQ(Run(ArchiveBuilder().File("sub\\deeper\\f.dat", "f")), 0);

    EXPECT_EQ(sim::Trace({"CreateDirectoryA"}), (std::vector<std::string>{"CreateDirectoryA sub\\deeper"}));
    EXPECT_EQ(sim::FileContent("C:\\Out\\SUB\\deeper\\f.dat"), "f");
}

// The extractor keeps no record of the directories it has made; it asks the system again for each
// entry. The second query finds d, so no second CreateDirectoryA follows, which would fail on an
// existing directory.
TEST_F(Extract, DirectoryMadeByAnEarlierEntry_IsQueriedAgainButNotRecreated)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("d\\one", "1").File("d\\two", "2")), 0);

    EXPECT_EQ(sim::Trace({"GetFileAttributesA", "CreateDirectoryA"}),
              (std::vector<std::string>{"GetFileAttributesA d", "CreateDirectoryA d", "GetFileAttributesA d"}));
}

TEST_F(Extract, LeadingBackslash_TriggersNoDirectoryTest)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("\\top.txt", "t")), 0);

    EXPECT_EQ(sim::CountCalls("GetFileAttributesA"), 0u);
    EXPECT_EQ(sim::FileContent("C:\\top.txt"), "t") << "a name from the root of the current drive";
}

TEST_F(Extract, DoubledBackslash_NamesTheDirectoryJustCreatedAndPasses)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("d\\\\f.txt", "f")), 0);

    EXPECT_EQ(sim::Trace({"GetFileAttributesA", "CreateDirectoryA"}),
              (std::vector<std::string>{"GetFileAttributesA d", "CreateDirectoryA d", "GetFileAttributesA d\\"}));
    EXPECT_EQ(sim::FileContent("C:\\Out\\d\\f.txt"), "f");
}

struct ShiftJisCase {
    UINT codePage;
    // Written as trace lines, function name included. In the tree below, each directory carries
    // one extra backslash at its end, so the 932 directory, whose own second byte is 0x5C, is
    // listed with two.
    std::vector<std::string> directoriesCreated;
    std::vector<std::string> tree;
};

class ExtractShiftJisName : public Extract, public ::testing::WithParamInterface<ShiftJisCase> {};

// The same name bytes give different directories depending on the code page, so the scan for
// separators must follow the active one. Cutting at the first 0x5C under 932 would leave a lone
// lead byte as the directory name.
TEST_P(ExtractShiftJisName, TrailByteBackslashDoesNotSplitTheName)
{
    // Set before Run, because the name is split during the extraction.
    sim::SetCodePage(GetParam().codePage);

    ASSERT_EQ(Run(ArchiveBuilder().File("\x95\\\\x.txt", "x")), 0);  // 表\x.txt

    EXPECT_EQ(sim::Trace({"CreateDirectoryA"}), GetParam().directoriesCreated);
    EXPECT_EQ(sim::Tree(kOut), GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, ExtractShiftJisName,
    ::testing::Values(
        // One directory, 表, holding x.txt.
        ShiftJisCase{932, {"CreateDirectoryA \x95\\"}, {"\x95\\\\", "\x95\\\\x.txt"}},
        // Under 1252 the first 0x5C separates: directory 0x95, then the doubled backslash.
        ShiftJisCase{1252, {"CreateDirectoryA \x95"}, {"\x95\\", "\x95\\x.txt"}}));

// ---- Replacing files --------------------------------------------------------------------------------------------

TEST_F(Extract, ExistingFile_TakesTheEntrysContentTimeAndAttributes)
{
    // The old content is longer than the new and the old time and attributes differ from the
    // entry's, so whatever survives of the old file is visible.
    sim::AddFile("C:\\Out\\f.txt", "a much longer old content", FILE_ATTRIBUTE_ARCHIVE, {1, 1});

    ASSERT_EQ(Run(ArchiveBuilder().File("f.txt", "new", 0x01, kYear2000)), 0);

    EXPECT_EQ(sim::FileContent("C:\\Out\\f.txt"), "new");
    EXPECT_EQ(sim::Attributes("C:\\Out\\f.txt"), 0x01u);
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\f.txt"), kYear2000));
}

// The names match without regard to case, and the file keeps the spelling of its first creation.
// The first entry has the builder's default archive attribute, which does not stand in the way of
// replacing it; the next tests use attributes that do.
TEST_F(Extract, SameNameTwice_TheLaterEntryReplacesTheEarlier)
{
    ASSERT_EQ(Run(ArchiveBuilder().File("f.txt", "first").File("F.TXT", "second")), 0);

    EXPECT_EQ(sim::Tree(kOut), (std::vector<std::string>{"f.txt"}));
    EXPECT_EQ(sim::FileContent("C:\\Out\\f.txt"), "second");
}

// The parameter is the set of attributes on the file in the way. CREATE_ALWAYS is refused by the
// system for a read-only file, and also for a hidden or system one when the call does not name
// that attribute; the extractor asks for FILE_ATTRIBUTE_NORMAL.
class ExtractProtectedFile : public Extract, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ExtractProtectedFile, ExistingProtectedFile_FailsAndStaysUnchanged)
{
    sim::AddFile("C:\\Out\\f.txt", "old", GetParam());

    EXPECT_EQ(Run(ArchiveBuilder().File("f.txt", "new")), 1);

    EXPECT_EQ(sim::FileContent("C:\\Out\\f.txt"), "old");
    EXPECT_EQ(sim::Attributes("C:\\Out\\f.txt"), GetParam());
}

// Here the archive protects the file itself: the first entry's attributes are set after its file
// is closed, so the creation for the second entry meets them and fails. The two CreateFileA calls
// show that it was tried and not sorted out beforehand.
TEST_P(ExtractProtectedFile, SameNameTwice_AfterAProtectingEntry_FailsAtTheLaterOne)
{
    EXPECT_EQ(Run(ArchiveBuilder().File("f.txt", "first", GetParam()).File("f.txt", "second")), 1);

    EXPECT_EQ(sim::FileContent("C:\\Out\\f.txt"), "first");
    EXPECT_EQ(sim::CountCalls("CreateFileA"), 2u);
}

// The last value adds the archive bit to the hidden one: a single protecting attribute is enough,
// whatever else is set.
INSTANTIATE_TEST_SUITE_P(Attributes, ExtractProtectedFile,
                         ::testing::Values(FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

// ---- Failures: the first one stops the walk, what came before stays ---------------------------------------------

struct FailureCase {
    const char* description;
    // Runs inside the test body, after the fixture has made C:\Out and before the extraction
    // starts.
    std::function<void()> arrange;
    std::string name;
    // Includes what arrange itself put there, such as the file sub or the directory sub\, since a
    // failure leaves those alone as well.
    std::vector<std::string> treeAfter;  // sorted
    bool reachesCreateFile;  // false: refused while making the name's directories
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.description;
}

class ExtractFailure : public Extract, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExtractFailure, FailingEntry_StopsTheWalkAndKeepsEarlierFiles)
{
    GetParam().arrange();
    ArchiveBuilder archive;
    archive.File("ok.txt", "ok").File(GetParam().name, "data").File("after.txt", "never");

    EXPECT_EQ(Run(archive), 1);

    EXPECT_EQ(Sorted(sim::Tree(kOut)), GetParam().treeAfter);
    EXPECT_EQ(sim::FileContent("C:\\Out\\ok.txt"), "ok");
    EXPECT_EQ(sim::OpenFileHandles(), 0u) << "no file is left open";
    // One call is for ok.txt. The failing entry adds a second only if its directories could be
    // made, and after.txt adds none.
    EXPECT_EQ(sim::CountCalls("CreateFileA"), GetParam().reachesCreateFile ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ExtractFailure,
    ::testing::Values(
        FailureCase{"a directory on the way exists as a file", [] { sim::AddFile("C:\\Out\\sub", "file"); },
                    "sub\\f.dat", {"ok.txt", "sub"}, false},
        FailureCase{"a missing directory cannot be created", [] { sim::FailCall("CreateDirectoryA"); },
                    "sub\\f.dat", {"ok.txt"}, false},
        FailureCase{"the attribute query fails for a directory that is there",
                    [] {
                        sim::AddDirectory("C:\\Out\\sub");
                        sim::FailCall("GetFileAttributesA");
                    },
                    "sub\\f.dat", {"ok.txt", "sub\\"}, false},
        FailureCase{"the file cannot be created", [] { sim::FailCall("CreateFileA", 2); }, "f.dat", {"ok.txt"}, true},
        FailureCase{"another process holds the file open",
                    [] {
                        sim::AddFile("C:\\Out\\f.dat", "old");
                        sim::HoldOpen("C:\\Out\\f.dat");
                    },
                    "f.dat", {"f.dat", "ok.txt"}, true},
        FailureCase{"the name ends in a separator", [] {}, "dir\\", {"dir\\", "ok.txt"}, true},
        FailureCase{"the file's path is too long for the system", [] {}, std::string(255, 'n'), {"ok.txt"}, true}));

// An empty entry has no data whose loss could reveal the problem, so the failure must be taken
// from the creation itself.
TEST_F(Extract, FileThatCannotBeCreated_FailsAlsoWhenEmpty)
{
    sim::FailCall("CreateFileA");

    EXPECT_EQ(Run(ArchiveBuilder().File("empty.txt", "")), 1);

    EXPECT_FALSE(sim::Exists("C:\\Out\\empty.txt"));
}

class ExtractShortWrite : public Extract, public ::testing::WithParamInterface<std::function<void()>> {};

// Stamping the file with the entry's time and attributes would make a truncated file look
// complete. Both are therefore left out once a write falls short, but the handle is still closed.
TEST_P(ExtractShortWrite, PartlyWrittenFile_StaysClosedWithoutStoredTimeAndAttributes)
{
    GetParam()();  // lets 2 bytes of the second entry reach the disk

    EXPECT_EQ(Run(ArchiveBuilder().File("ok.txt", "ok").File("f.dat", "12345", 0x21, kYear2000).File("x", "x")), 1);

    EXPECT_EQ(sim::FileContent("C:\\Out\\f.dat"), "12");
    // The attribute the system gives a newly created file, as SetFileAttributesA is not reached.
    EXPECT_EQ(sim::Attributes("C:\\Out\\f.dat"), FILE_ATTRIBUTE_ARCHIVE) << "not the entry's 0x21";
    EXPECT_FALSE(SameTime(sim::LastWriteTime("C:\\Out\\f.dat"), kYear2000)) << "not the entry's time";
    EXPECT_EQ(sim::OpenFileHandles(), 0u);
    EXPECT_FALSE(sim::Exists("C:\\Out\\x"));
}

// Both causes leave 2 of the 5 bytes. The first cuts the second WriteFile call, the one for f.dat,
// to 2 bytes; the second offers 4 bytes of disk, of which ok.txt uses 2.
INSTANTIATE_TEST_SUITE_P(Causes, ExtractShortWrite,
                         ::testing::Values([] { sim::ShortWrite(2, 2); },  // a write that stops short
                                           [] { sim::SetFreeDiskSpace(4); }));  // a disk that fills up

// ---- Writing in pieces -------------------------------------------------------------------------------------------

constexpr DWORD kPiece = WRITE_PIECE_SIZE;

// Bytes that change from one position to the next, so that a piece written twice, left out or out of
// order shows in the content.
std::string Numbered(size_t size)
{
    // A linear congruential generator with a fixed start, so each run gets the same bytes. The top
    // byte of the state is used because the low bits of such a generator repeat after short
    // periods; the lowest byte comes round every 256 steps and could make two pieces look alike.
    std::string data(size, '\0');
    uint32_t state = 12345;
    for (char& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = (char)(state >> 24);
    }
    return data;
}

// Compares without printing hundreds of kilobytes when they differ.
::testing::AssertionResult HoldsExactly(const char* path, const std::string& expected)
{
    // Empty when there is no such file, which is reported apart from a file that exists with no
    // content.
    std::optional<std::string> content = sim::FileContent(path);
    if (!content)
        return ::testing::AssertionFailure() << path << " does not exist";
    // Must come before the comparison below: std::mismatch is given no end for the second range
    // and would read past a shorter expected string.
    if (content->size() != expected.size())
        return ::testing::AssertionFailure() << path << " holds " << content->size() << " bytes, not "
                                             << expected.size();
    auto differs = std::mismatch(content->begin(), content->end(), expected.begin());
    // Reports the offset alone; divided by the piece size it tells which piece went wrong.
    if (differs.first != content->end())
        return ::testing::AssertionFailure() << path << " differs first at byte " << (differs.first - content->begin());
    return ::testing::AssertionSuccess();
}

struct PiecesCase {
    const char* description;
    DWORD size;
    // The byte counts expected from successive WriteFile calls. They add up to size.
    std::vector<uint64_t> pieces;
};

void PrintTo(const PiecesCase& c, std::ostream* os)
{
    *os << c.description;
}

class ExtractPieces : public Extract, public ::testing::WithParamInterface<PiecesCase> {};

// Checks the chain of writes from three sides: their sizes, their source addresses and the content
// of the finished file. Together these rule out a gap, an overlap and a detour through a buffer.
TEST_P(ExtractPieces, EntryData_IsWrittenInPiecesInOrderStraightFromTheArchive)
{
    const PiecesCase& c = GetParam();
    std::string data = Numbered(c.size);

    ASSERT_EQ(Run(ArchiveBuilder().File("big.dat", data, 0x21, kYear2000)), 0);

    std::vector<sim::Call> writes = sim::CallsTo("WriteFile");
    std::vector<uint64_t> sizes;
    for (const sim::Call& write : writes)
        sizes.push_back(write.numbers[2]);
    EXPECT_EQ(sizes, c.pieces);
    uint64_t file = sim::CallsTo("CreateFileA").at(0).result;
    // The name big.dat has 7 bytes, so Data starts at offset 29, as in the worked example.
    const unsigned char* next = ArchiveAddress() + 4 + 2 + 7 + 16;  // the only entry's Data
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].numbers[0], file) << "piece " << i;
        EXPECT_EQ(writes[i].numbers[1], (uint64_t)(uintptr_t)next) << "piece " << i << " not where the last one ended";
        // Advances by the size that was requested, so the next piece must begin exactly where this
        // one ends.
        next += writes[i].numbers[2];
    }
    std::vector<std::string> calls = {"CreateFileA big.dat"};
    // WriteFile appears in the trace without an argument, so one line per expected piece is
    // enough.
    calls.insert(calls.end(), c.pieces.size(), "WriteFile");
    calls.insert(calls.end(), {"SetFileTime", "CloseHandle", "SetFileAttributesA big.dat"});
    EXPECT_EQ(sim::Trace({"CreateFileA", "WriteFile", "SetFileTime", "CloseHandle", "SetFileAttributesA"}), calls)
        << "every piece between the file's creation and its time stamp";
    EXPECT_TRUE(HoldsExactly("C:\\Out\\big.dat", data));
    EXPECT_EQ(sim::Attributes("C:\\Out\\big.dat"), 0x21u);
    EXPECT_TRUE(SameTime(sim::LastWriteTime("C:\\Out\\big.dat"), kYear2000));
}

// The sizes sit on the borders of the loop. Nothing at all still takes one call with 0 bytes,
// while three full pieces must not be followed by such a call. One byte over gives a full piece
// and then a piece of 1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ExtractPieces,
    ::testing::Values(PiecesCase{"empty: the one call of nothing", 0, {0}},
                      PiecesCase{"one byte", 1, {1}},
                      PiecesCase{"exactly one piece: one call", kPiece, {kPiece}},
                      PiecesCase{"one byte over a piece: the remainder last", kPiece + 1, {kPiece, 1}},
                      PiecesCase{"an exact multiple: no call of nothing at the end", 3 * kPiece,
                                 {kPiece, kPiece, kPiece}},
                      PiecesCase{"pieces and a remainder", 2 * kPiece + 12345, {kPiece, kPiece, 12345}}));

struct BrokenPieceCase {
    const char* description;
    std::function<void()> arrange;  // the archive: ok.txt (one write), big.dat (three pieces), after.txt
    size_t lengthLeft;              // of big.dat
    // Compared with the WriteFile count after adding one for ok.txt.
    size_t piecesTried;             // for big.dat, the one that stopped short included
};

void PrintTo(const BrokenPieceCase& c, std::ostream* os)
{
    *os << c.description;
}

class ExtractBrokenPiece : public Extract, public ::testing::WithParamInterface<BrokenPieceCase> {};

// A short piece is final: the rest of it is not tried again and no later piece is sent, since
// either could leave a hole or misplaced bytes in the file.
TEST_P(ExtractBrokenPiece, PieceThatStopsShort_EndsTheEntryLikeAShortWrite)
{
    const BrokenPieceCase& c = GetParam();
    c.arrange();
    // Two full pieces and a last one of 1000 bytes, which gives a first, a middle and a final
    // piece to break.
    std::string data = Numbered(2 * kPiece + 1000);

    EXPECT_EQ(Run(ArchiveBuilder().File("ok.txt", "ok").File("big.dat", data, 0x21, kYear2000).File("after.txt", "x")),
              1);

    EXPECT_TRUE(HoldsExactly("C:\\Out\\big.dat", data.substr(0, c.lengthLeft))) << "what reached the disk stays";
    EXPECT_EQ(sim::CountCalls("WriteFile"), 1 + c.piecesTried) << "no piece after the one that stopped short";
    EXPECT_EQ(sim::Attributes("C:\\Out\\big.dat"), FILE_ATTRIBUTE_ARCHIVE) << "not the entry's 0x21";
    EXPECT_FALSE(SameTime(sim::LastWriteTime("C:\\Out\\big.dat"), kYear2000)) << "not the entry's time";
    // The first three calls belong to ok.txt. The partial file adds nothing but its CloseHandle,
    // and after.txt adds nothing at all.
    EXPECT_EQ(sim::Trace({"SetFileTime", "CloseHandle", "SetFileAttributesA"}),
              (std::vector<std::string>{"SetFileTime", "CloseHandle", "SetFileAttributesA ok.txt", "CloseHandle"}));
    EXPECT_EQ(sim::CallsTo("CloseHandle").back().numbers[0], sim::CallsTo("CreateFileA").at(1).result)
        << "the partial file is the one closed";
    EXPECT_EQ(sim::OpenFileHandles(), 0u);
    EXPECT_FALSE(sim::Exists("C:\\Out\\after.txt"));
}

// WriteFile call 1 is for ok.txt, so calls 2, 3 and 4 are the pieces of big.dat. Cutting call 3 to
// 7 bytes leaves one full piece and 7 bytes after two tries; cutting call 4 to 999 loses a single
// byte of the last 1000 and must still count as a failure. The disk's room includes the 2 bytes of
// ok.txt.
INSTANTIATE_TEST_SUITE_P(
    Causes, ExtractBrokenPiece,
    ::testing::Values(BrokenPieceCase{"first piece stops short", [] { sim::ShortWrite(2, 100); }, 100, 1},
                      BrokenPieceCase{"first piece writes nothing", [] { sim::ShortWrite(2, 0); }, 0, 1},
                      BrokenPieceCase{"middle piece stops short", [] { sim::ShortWrite(3, 7); }, kPiece + 7, 2},
                      BrokenPieceCase{"last piece stops short", [] { sim::ShortWrite(4, 999); }, 2 * kPiece + 999, 3},
                      BrokenPieceCase{"the disk fills in the middle of the second piece",
                                      [] { sim::SetFreeDiskSpace(2 + kPiece + kPiece / 2); }, kPiece + kPiece / 2,
                                      2}));

// The parameter names a platform function that fails each time it is called.
class ExtractIgnoredResult : public Extract, public ::testing::WithParamInterface<const char*> {};

// By the time these calls are made the data has been written in full, so their results do not
// decide the entry. The second file shows that the walk goes on after the failure as well.
TEST_P(ExtractIgnoredResult, StampingClosingOrAttributeFailure_DoesNotFailTheEntry)
{
    sim::FailEveryCall(GetParam());

    EXPECT_EQ(Run(ArchiveBuilder().File("one.txt", "1").File("two.txt", "2")), 0);

    EXPECT_EQ(sim::FileContent("C:\\Out\\one.txt"), "1");
    EXPECT_EQ(sim::FileContent("C:\\Out\\two.txt"), "2");
}

INSTANTIATE_TEST_SUITE_P(Calls, ExtractIgnoredResult,
                         ::testing::Values("SetFileTime", "CloseHandle", "SetFileAttributesA"));

}  // namespace
