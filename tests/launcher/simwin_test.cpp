// The simulated Windows itself, where its rules are not obvious and the launcher's tests rely on them.
#include "launcher_test.h"

namespace {

using SimulatedWindows = LauncherTest;

TEST_F(SimulatedWindows, Names_AreCaseInsensitiveAndRelativeToTheCurrentDirectory)
{
    sim::AddFile("C:\\Downloads\\Setup.EXE", "MZ");

    EXPECT_EQ(GetFileAttributesA("setup.exe"), FILE_ATTRIBUTE_ARCHIVE);
    // The dot parts are resolved in the text of the path, so the directory x does not have to
    // exist.
    EXPECT_EQ(GetFileAttributesA("c:\\DOWNLOADS\\.\\x\\..\\setup.exe"), FILE_ATTRIBUTE_ARCHIVE);
    // A path that starts with a backslash but has no drive is taken from the root of the current
    // drive.
    EXPECT_EQ(GetFileAttributesA("\\downloads\\setup.exe"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesA("missing"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SimulatedWindows, TrailingBackslash_NamesADirectoryButNoFile)
{
    sim::AddFile("C:\\Downloads\\f.txt");

    EXPECT_EQ(GetFileAttributesA("C:\\Temp\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("f.txt\\"), INVALID_FILE_ATTRIBUTES);
    // Creating a directory accepts the trailing backslash and drops it from the name, while
    // creating a file with one fails below.
    EXPECT_TRUE(CreateDirectoryA("new\\", nullptr));
    EXPECT_TRUE(sim::IsDirectory("C:\\Downloads\\new"));
    EXPECT_EQ(CreateFileA("x\\", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::Attributes("C:\\Downloads\\f.txt\\"), INVALID_FILE_ATTRIBUTES)
        << "the tests' own look at the disk follows the same rule";
}

TEST_F(SimulatedWindows, ShiftJisNames_SplitOnlyAtRealBackslashes)
{
    // In code page 932 the bytes 0x95 0x5C form one character, so the second byte is not a
    // separator although it has the value of a backslash.
    sim::SetCodePage(932);

    EXPECT_TRUE(CreateDirectoryA("\x95\\", nullptr));  // 表, one name

    // The first backslash is the character's trail byte, the second the mark that Tree puts after
    // a directory.
    EXPECT_EQ(sim::Tree("C:\\Downloads"), (std::vector<std::string>{"\x95\\\\"}));
    sim::SetCodePage(1252);
    // With single-byte characters 0x5C separates again, and no directory named 0x95 alone exists.
    EXPECT_EQ(GetFileAttributesA("\x95\\"), INVALID_FILE_ATTRIBUTES) << "under 1252 the bytes name 0x95 alone";
}

class CreateAlwaysOver : public LauncherTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(CreateAlwaysOver, ProtectedFile_RefusesNormalAttributes)
{
    sim::AddFile("C:\\Downloads\\f", "old", GetParam());

    // Overwriting fails for all three attributes, because the call asks for normal ones. The
    // launcher's extraction failure into a target depends on the read-only case.
    EXPECT_EQ(CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    // The refusal must come before the truncation, so the old content survives.
    EXPECT_EQ(sim::FileContent("C:\\Downloads\\f"), "old");
}

INSTANTIATE_TEST_SUITE_P(Attributes, CreateAlwaysOver,
                         ::testing::Values(FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM));

TEST_F(SimulatedWindows, CreateAlways_TruncatesAnOrdinaryFileAndMarksItForArchiving)
{
    // Starts with no attributes at all, so the archive bit found later can only come from the
    // call.
    sim::AddFile("C:\\Downloads\\f", "old", 0);

    HANDLE file = CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::FileContent("C:\\Downloads\\f"), "");
    EXPECT_EQ(sim::Attributes("C:\\Downloads\\f"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(SimulatedWindows, ShareModeZero_KeepsOthersFromOpeningOrDeleting)
{
    HANDLE file = CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // The name differs in case but means the same file, so the open handle blocks it.
    EXPECT_EQ(CreateFileA("F", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileA("f"));
    CloseHandle(file);
    // Deleting the file works as soon as the only handle is closed, which shows that the sharing
    // rule caused the refusal.
    EXPECT_TRUE(DeleteFileA("f"));
}

TEST_F(SimulatedWindows, Removal_RefusesReadOnlyFilesAndNonEmptyOrCurrentDirectories)
{
    sim::AddFile("C:\\Temp\\ro.txt", "", FILE_ATTRIBUTE_READONLY);
    sim::AddFile("C:\\Temp\\hidden.txt", "", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    EXPECT_FALSE(DeleteFileA("C:\\Temp\\ro.txt"));
    // Hidden and system files can be deleted; of these attributes only read-only prevents it.
    EXPECT_TRUE(DeleteFileA("C:\\Temp\\hidden.txt"));
    // Refused because ro.txt is still inside.
    EXPECT_FALSE(RemoveDirectoryA("C:\\Temp"));
    EXPECT_FALSE(RemoveDirectoryA("C:\\Downloads")) << "the current directory";
    // C:\Downloads is empty, so being current is all that protects it. Once the current directory
    // has moved, the removal succeeds, with a trailing backslash too.
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\Downloads\\"));
}

TEST_F(SimulatedWindows, Search_YieldsDotEntriesFirstOutsideTheRoot)
{
    sim::AddFile("C:\\Temp\\b");
    sim::AddFile("C:\\Temp\\a");
    WIN32_FIND_DATAA found;
    std::vector<std::string> names;

    HANDLE search = FindFirstFileA("C:\\Temp\\*.*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    EXPECT_TRUE(FindClose(search));

    // After the dot entries, files come in the order they were added and not sorted: b before a.
    // Code that walks a directory has to skip the two dot entries itself.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "b", "a"}));
    HANDLE root = FindFirstFileA("C:\\*.*", &found);
    // The root has no dot entries, so its first match is already a real directory.
    EXPECT_STREQ(found.cFileName, "Downloads");
    FindClose(root);
}

TEST_F(SimulatedWindows, DirectoryLink_IsReportedAsReparsePointAndLeadsToItsTarget)
{
    sim::AddFile("C:\\Target\\inside.txt", "in");
    sim::AddDirectoryLink("C:\\Temp\\link", "C:\\Target");
    WIN32_FIND_DATAA found;

    HANDLE search = FindFirstFileA("C:\\Temp\\l*", &found);

    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // 0x400 for the reparse point plus 0x10 for the directory. Code that tests only the directory
    // bit would walk into the link.
    EXPECT_EQ(found.dwFileAttributes, 0x410u);
    FindClose(search);
    EXPECT_EQ(sim::FileContent("C:\\Temp\\link\\inside.txt"), "in");
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\Temp\\link"));
    EXPECT_EQ(GetFileAttributesA("inside.txt"), FILE_ATTRIBUTE_ARCHIVE);
    // Leaves the link first, since a current directory cannot be removed.
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_TRUE(RemoveDirectoryA("C:\\Temp\\link")) << "a link goes although its target is not empty";
    EXPECT_EQ(sim::FileContent("C:\\Target\\inside.txt"), "in");
}

TEST_F(SimulatedWindows, DanglingLink_RefusesToBeBuiltThrough)
{
    sim::AddDirectory("C:\\Target");
    sim::AddDirectoryLink("C:\\Link", "C:\\Target");
    // Leaves a link that points at nothing.
    ASSERT_TRUE(RemoveDirectoryA("C:\\Target"));

    EXPECT_THROW(sim::AddFile("C:\\Link\\x.txt"), std::invalid_argument)
        << "a second directory of the link's name would hide behind the link";
}

TEST_F(SimulatedWindows, PathBuffers_ReportTheSizeNeededWhenTooSmall)
{
    // The preset text shows whether a call that fails for lack of space writes to the buffer.
    char buffer[8] = "unset";

    // 12 characters and the terminator make 13, more than the 8 bytes offered.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), 13u) << "C:\\Downloads and its terminator";
    EXPECT_STREQ(buffer, "unset");
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 9u);
}

TEST_F(SimulatedWindows, Wsprintf_FormatsStringsAndPaddedNumbers)
{
    char buffer[64];

    // 5 + 3 + 3 characters for the path, SPS and 007, then 3, 5, 3 and 2 for the other fields and
    // 4 bars: 28, without the terminator.
    EXPECT_EQ(wsprintfA(buffer, "%sSPS%03d|%d|%5s|%-3d|%x", "C:\\T\\", 7, -12, "ab", 4, 255), 28);
    EXPECT_STREQ(buffer, "C:\\T\\SPS007|-12|   ab|4  |ff");
}

TEST_F(SimulatedWindows, FaultInjection_CountsCallsFromNow)
{
    GetFileAttributesA("C:\\Temp");
    // The count starts here, so the call above does not matter: the next call succeeds, the second
    // fails and the third succeeds again.
    sim::FailCall("GetFileAttributesA", 2);

    EXPECT_NE(GetFileAttributesA("C:\\Temp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA("C:\\Temp"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("C:\\Temp"), INVALID_FILE_ATTRIBUTES);
    // A function that cannot be made to fail is rejected, so a test cannot wait for a failure that
    // never comes.
    EXPECT_THROW(sim::FailCall("lstrlenA"), std::invalid_argument);
}

}  // namespace
