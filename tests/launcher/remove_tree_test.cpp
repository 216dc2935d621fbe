// Removing a directory tree: every file but system files and files the system refuses to delete, then
// every directory that became empty; links are removed as links and never followed.
#include "launcher_test.h"

#include "workarea/work_directory.h"

#include <functional>

namespace {

using RemoveTreeTest = LauncherTest;

// Files and directories share one trace so that their relative order is checked too. It lists
// attempts, including those the system refuses.
std::vector<std::string> Removals()
{
    return sim::Trace({"DeleteFileA", "RemoveDirectoryA"});
}

TEST_F(RemoveTreeTest, MissingDirectory_IsOnlySearched)
{
    RemoveTree("C:\\Nothing");

    // A failed first search yields no handle, so there is nothing to close, and no removal is
    // tried either.
    EXPECT_EQ(sim::Trace({"FindFirstFileA", "FindNextFileA", "FindClose", "DeleteFileA", "RemoveDirectoryA"}),
              (std::vector<std::string>{"FindFirstFileA C:\\Nothing\\*.*"}));
}

TEST_F(RemoveTreeTest, EmptyDirectory_IsRemoved)
{
    sim::AddDirectory("C:\\W");

    RemoveTree("C:\\W");

    EXPECT_EQ(Removals(), (std::vector<std::string>{"RemoveDirectoryA C:\\W"}));
    EXPECT_FALSE(sim::Exists("C:\\W"));
}

TEST_F(RemoveTreeTest, ThreeLevels_AreRemovedDeepestFirstInSearchOrder)
{
    // This first call creates a, b and c, so each of them is listed ahead of the files added
    // beside it later and is finished before those files are reached.
    sim::AddFile("C:\\W\\a\\b\\c\\deep.txt");
    sim::AddFile("C:\\W\\a\\b\\mid.txt");
    sim::AddFile("C:\\W\\a\\top.txt");
    sim::AddFile("C:\\W\\root.txt");

    RemoveTree("C:\\W");

    EXPECT_EQ(Removals(), (std::vector<std::string>{
                              "DeleteFileA C:\\W\\a\\b\\c\\deep.txt", "RemoveDirectoryA C:\\W\\a\\b\\c",
                              "DeleteFileA C:\\W\\a\\b\\mid.txt", "RemoveDirectoryA C:\\W\\a\\b",
                              "DeleteFileA C:\\W\\a\\top.txt", "RemoveDirectoryA C:\\W\\a",
                              "DeleteFileA C:\\W\\root.txt", "RemoveDirectoryA C:\\W"}));
    EXPECT_FALSE(sim::Exists("C:\\W"));
    // An open search handle can also keep its directory from disappearing.
    EXPECT_EQ(sim::OpenSearchHandles(), 0u) << "every level closes its search";
}

TEST_F(RemoveTreeTest, EntriesAreHandledInTheOrderTheSearchYieldsThem)
{
    sim::AddFile("C:\\W\\first");
    sim::AddFile("C:\\W\\second");
    // Reversing the listing shows that the removal follows the search and does no sorting of its
    // own.
    sim::SetListingOrder(sim::ListingOrder::ReverseCreation);

    RemoveTree("C:\\W");

    EXPECT_EQ(sim::Trace({"DeleteFileA"}),
              (std::vector<std::string>{"DeleteFileA C:\\W\\second", "DeleteFileA C:\\W\\first"}));
}

// The parameter is a function that makes the one file that has to stay. An attribute value would
// not be enough, because one kind is held open rather than marked.
class UndeletableFile : public LauncherTest, public ::testing::WithParamInterface<std::function<void()>> {};

TEST_P(UndeletableFile, StaysWithEveryDirectoryAboveIt_TheRestGoes)
{
    sim::AddFile("C:\\W\\gone\\y.txt");
    sim::AddFile("C:\\W\\keep\\other.txt");
    sim::AddFile("C:\\W\\keep\\inner\\x.txt");
    // Called here and not while the parameters are built, since SetUp resets the simulation in
    // between.
    GetParam()();  // makes C:\W\keep\stays.dll
    // The hidden attribute alone protects nothing, so this file has to go.
    sim::AddFile("C:\\W\\z.txt", "", FILE_ATTRIBUTE_HIDDEN);

    RemoveTree("C:\\W");

    // Only stays.dll and its parent remain: other.txt, inner and gone are removed although they
    // sit beside or near it.
    EXPECT_EQ(sim::Tree("C:\\W"), (std::vector<std::string>{"keep\\", "keep\\stays.dll"}));
    EXPECT_EQ(sim::CountCalls("SetFileAttributesA"), 0u) << "no attribute is cleared first";
}

// The system file is passed over by the removal itself; the read-only file and the open one are
// refused by the system when the deletion is tried.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UndeletableFile,
    ::testing::Values([] { sim::AddFile("C:\\W\\keep\\stays.dll", "", FILE_ATTRIBUTE_SYSTEM); },
                      [] { sim::AddFile("C:\\W\\keep\\stays.dll", "", FILE_ATTRIBUTE_READONLY); },
                      [] {
                          sim::AddFile("C:\\W\\keep\\stays.dll");
                          sim::HoldOpen("C:\\W\\keep\\stays.dll");
                      }));

TEST_F(RemoveTreeTest, SystemFile_IsNeverAskedToBeDeleted)
{
    sim::AddFile("C:\\W\\sys.dll", "", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);

    RemoveTree("C:\\W");

    EXPECT_EQ(sim::CountCalls("DeleteFileA"), 0u);
    EXPECT_EQ(sim::Attributes("C:\\W\\sys.dll"), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(RemoveTreeTest, SystemDirectoryWithOrdinaryFiles_IsRemovedCompletely)
{
    // The system attribute spares files only. A directory that carries it is still entered and
    // removed.
    sim::AddDirectory("C:\\W\\sysdir", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    sim::AddFile("C:\\W\\sysdir\\a.txt");
    sim::AddFile("C:\\W\\sysdir\\b.txt");

    RemoveTree("C:\\W");

    EXPECT_FALSE(sim::Exists("C:\\W"));
}

TEST_F(RemoveTreeTest, EmptyArgument_EmptiesTheCurrentDirectoryAndKeepsIt)
{
    sim::AddFile("C:\\W\\f.txt");
    sim::AddFile("C:\\W\\sub\\x.txt");
    sim::SetCurrentDirectory("C:\\W");

    RemoveTree("");

    // No backslash is put before the pattern or the names, as a leading one would point at the
    // root of the drive. The current directory itself is never passed to RemoveDirectoryA.
    EXPECT_EQ(sim::Trace({"FindFirstFileA", "DeleteFileA", "RemoveDirectoryA"}),
              (std::vector<std::string>{"FindFirstFileA *.*", "DeleteFileA f.txt", "FindFirstFileA sub\\*.*",
                                        "DeleteFileA sub\\x.txt", "RemoveDirectoryA sub"}));
    EXPECT_TRUE(sim::IsDirectory("C:\\W"));
    EXPECT_TRUE(sim::Tree("C:\\W").empty());
}

// ---- Links out of the tree ----------------------------------------------------------------------------------

class RemoveTreeLink : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        sim::AddFile("C:\\Elsewhere\\precious.txt", "keep me");
        sim::AddFile("C:\\Elsewhere\\inner\\also.txt", "keep me too");
        // Added before f.txt, so the search yields the link first.
        sim::AddDirectoryLink("C:\\W\\link", "C:\\Elsewhere");
        sim::AddFile("C:\\W\\f.txt");
    }

    // Checks the result and the way to it: the target still has its entries, and no recorded call
    // used a path through the link. The link's own name, C:\W\link, has no backslash after it and
    // so passes. Null arguments count as empty text.
    void ExpectTargetUntouched()
    {
        EXPECT_EQ(sim::Tree("C:\\Elsewhere"),
                  (std::vector<std::string>{"precious.txt", "inner\\", "inner\\also.txt"}));
        for (const sim::Call& call : sim::Journal())
            for (const auto& text : call.strings)
                EXPECT_EQ(text.value_or("").find("link\\"), std::string::npos)
                    << call.function << " went through the link: " << *text;
    }
};

TEST_F(RemoveTreeLink, DirectoryLink_IsRemovedItselfAndNeverFollowed)
{
    RemoveTree("C:\\W");

    // RemoveDirectoryA on a directory link takes away the link and leaves its target alone.
    EXPECT_EQ(Removals(), (std::vector<std::string>{"RemoveDirectoryA C:\\W\\link", "DeleteFileA C:\\W\\f.txt",
                                                    "RemoveDirectoryA C:\\W"}));
    EXPECT_FALSE(sim::Exists("C:\\W"));
    ExpectTargetUntouched();
}

TEST_F(RemoveTreeLink, LinkThatCannotBeRemoved_StaysWithItsParent)
{
    sim::FailCall("RemoveDirectoryA");  // the first removal is the link's

    RemoveTree("C:\\W");

    // f.txt is gone, so one failure does not stop the rest; C:\W stays because the link is still
    // in it.
    EXPECT_EQ(sim::Tree("C:\\W"), (std::vector<std::string>{"link\\"}));
    ExpectTargetUntouched();
}

// ---- Paths that would not fit a MAX_PATH buffer ---------------------------------------------------------------

// A directory whose full name is exactly `length` bytes long.
std::string DirectoryOfLength(size_t length)
{
    // Only builds the name; adding files below it creates the directories.
    return PathOfLength(length, 'p');
}

TEST_F(RemoveTreeTest, ChildPathsThatWouldNotFit_AreSkippedAndTheRestIsRemoved)
{
    // A name of 13 bytes gives 245 + 1 + 13 = 259 and one of 14 gives 260, which leaves no room
    // for the terminator. A search adds the 4 bytes of \*.*, so s needs 247 + 4 = 251, while the
    // directory of ten d needs 256 + 4 = 260 although its own name would fit.
    const std::string top = DirectoryOfLength(245);
    sim::AddFile(top + "\\x.txt");
    sim::AddFile(top + "\\" + std::string(13, 'f'));  // 259 bytes: fits with its terminator
    sim::AddFile(top + "\\" + std::string(14, 'g'));  // 260 bytes: does not
    sim::AddFile(top + "\\s\\f");                     // a directory whose search pattern fits
    sim::AddFile(top + "\\" + std::string(10, 'd') + "\\f");  // its pattern would be 260 bytes

    RemoveTree(top.c_str());

    // The last entry is an attempt that fails, since the skipped file and directory are still
    // inside.
    EXPECT_EQ(Removals(), (std::vector<std::string>{"DeleteFileA " + top + "\\x.txt",
                                                    "DeleteFileA " + top + "\\" + std::string(13, 'f'),
                                                    "DeleteFileA " + top + "\\s\\f", "RemoveDirectoryA " + top + "\\s",
                                                    "RemoveDirectoryA " + top}));
    EXPECT_EQ(sim::Tree(top), (std::vector<std::string>{std::string(14, 'g'), std::string(10, 'd') + "\\",
                                                        std::string(10, 'd') + "\\f"}));
    for (const sim::Call& call : sim::Journal())
        for (const auto& text : call.strings)
            EXPECT_LT(text.value_or("").size(), (size_t)MAX_PATH) << call.function << " got an overlong path";
}

TEST_F(RemoveTreeTest, DirectoryWhoseOwnSearchPatternWouldNotFit_IsLeftAlone)
{
    // 256 + 4 bytes for the search pattern make 260, one too many. The file inside has a full name
    // of only 258 bytes, but it is never found.
    const std::string top = DirectoryOfLength(256);
    sim::AddFile(top + "\\f");

    RemoveTree(top.c_str());

    EXPECT_EQ(sim::CountCalls("FindFirstFileA"), 0u);
    EXPECT_TRUE(sim::Exists(top + "\\f"));
}

}  // namespace
