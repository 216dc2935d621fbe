// The work directory: the first free SPS000 to SPS998 under the temporary path, made current, and at the
// end left for the remembered directory and removed.
#include "launcher_test.h"

#include "workarea/work_directory.h"

#include <cstdio>
#include <functional>

namespace {

using WorkArea = LauncherTest;

// A temporary path of exactly `length` bytes, made of 49-byte directory names.
std::string TempPathOfLength(size_t length, bool trailingBackslash)
{
    // The backslash counts towards the length, so one byte less is asked for before it is added.
    return trailingBackslash ? PathOfLength(length - 1) + "\\" : PathOfLength(length);
}

TEST_F(WorkArea, FreshTemporaryPath_CreatesSps000AndMakesItCurrent)
{
    ASSERT_TRUE(EnterWorkDirectory());

    EXPECT_STREQ(WorkDirectory, "C:\\Temp\\SPS000");
    EXPECT_STREQ(SavedDirectory, "C:\\Downloads");
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Temp\\SPS000");
    EXPECT_TRUE(sim::Tree("C:\\Temp\\SPS000").empty());

    // The current directory has to be read before it is changed, or there would be nothing to
    // return to. The name is formatted before each attempt to create it; here the first attempt
    // succeeds, so each call appears once.
    EXPECT_EQ(sim::Trace({"GetCurrentDirectoryA", "GetTempPathA", "wsprintfA", "CreateDirectoryA",
                          "SetCurrentDirectoryA"}),
              (std::vector<std::string>{"GetCurrentDirectoryA", "GetTempPathA", "wsprintfA %sSPS%03d",
                                        "CreateDirectoryA C:\\Temp\\SPS000", "SetCurrentDirectoryA C:\\Temp\\SPS000"}));
    // The results must go straight into the globals, because LeaveWorkDirectory later relies on
    // them.
    EXPECT_EQ(sim::CallsTo("GetCurrentDirectoryA")[0].numbers,
              (std::vector<uint64_t>{MAX_PATH, (uint64_t)(uintptr_t)SavedDirectory}));
    EXPECT_EQ(sim::CallsTo("GetTempPathA")[0].numbers,
              (std::vector<uint64_t>{MAX_PATH, (uint64_t)(uintptr_t)TempPath}));
    EXPECT_EQ(sim::CallsTo("CreateDirectoryA")[0].numbers[0], 0u) << "no security attributes";
}

struct NameCase {
    const char* description;
    std::function<void()> arrange;
    std::string chosen;
    // Number of CreateDirectoryA calls, counting the successful one: with 000 and 001 taken it is
    // 3.
    size_t attempts;
    // Differs from the chosen name when the temporary path is empty: "SPS000" is then relative and
    // becomes C:\Downloads\SPS000.
    std::string current;  // the full name of the directory made current
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.description;
}

class WorkDirectoryName : public LauncherTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WorkDirectoryName, FirstFreeNumberIsTaken)
{
    // Directories are prepared through sim, and the attempts counted below are the launcher's own
    // calls.
    GetParam().arrange();

    ASSERT_TRUE(EnterWorkDirectory());

    EXPECT_EQ(std::string(WorkDirectory), GetParam().chosen);
    EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), GetParam().attempts);
    EXPECT_EQ(sim::CurrentDirectory(), GetParam().current);
}

// The launcher does not look for a free name first; it tries to create each one and takes any
// failure as a reason to go on to the next number. A file of that name, a name in other case and
// an injected error therefore all cost one attempt. An empty temporary path and a failed
// GetTempPathA both lead to a relative name without a leading backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkDirectoryName,
    ::testing::Values(
        NameCase{"two taken",
                 [] {
                     sim::AddDirectory("C:\\Temp\\SPS000");
                     sim::AddDirectory("C:\\Temp\\SPS001");
                 },
                 "C:\\Temp\\SPS002", 3, "C:\\Temp\\SPS002"},
        NameCase{"a file blocks a number", [] { sim::AddFile("C:\\Temp\\SPS000"); }, "C:\\Temp\\SPS001", 2,
                 "C:\\Temp\\SPS001"},
        NameCase{"a gap is filled",
                 [] {
                     sim::AddDirectory("C:\\Temp\\SPS000");
                     sim::AddDirectory("C:\\Temp\\SPS002");
                 },
                 "C:\\Temp\\SPS001", 2, "C:\\Temp\\SPS001"},
        NameCase{"names differ only in case", [] { sim::AddDirectory("C:\\Temp\\sps000"); }, "C:\\Temp\\SPS001", 2,
                 "C:\\Temp\\SPS001"},
        NameCase{"a failing attempt moves on", [] { sim::FailCall("CreateDirectoryA"); }, "C:\\Temp\\SPS001", 2,
                 "C:\\Temp\\SPS001"},
        NameCase{"a temporary path without a backslash gets one", [] { sim::SetTempPath("C:\\Temp"); },
                 "C:\\Temp\\SPS000", 1, "C:\\Temp\\SPS000"},
        NameCase{"a temporary path ending in a character whose trail byte is 0x5C",
                 [] {
                     // Under code page 932 the path ends in a two-byte character and not in a
                     // backslash, although its last byte is 0x5C. A separator must still be added,
                     // hence two 0x5C bytes before SPS000.
                     sim::SetCodePage(932);
                     sim::AddDirectory("C:\\\x95\\");  // 表
                     sim::SetTempPath("C:\\\x95\\");
                 },
                 "C:\\\x95\\\\SPS000", 1, "C:\\\x95\\\\SPS000"},
        NameCase{"an empty temporary path means the current directory", [] { sim::SetTempPath(""); }, "SPS000", 1,
                 "C:\\Downloads\\SPS000"},
        NameCase{"an unreadable temporary path means the current directory", [] { sim::FailCall("GetTempPathA"); },
                 "SPS000", 1, "C:\\Downloads\\SPS000"}));

TEST_F(WorkArea, AllNumbersTaken_FailsAfter999AttemptsCreatingNothing)
{
    // Occupies 000 to 998, the full range the launcher tries.
    for (int number = 0; number <= 998; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "C:\\Temp\\SPS%03d", number);
        sim::AddDirectory(name);
    }

    EXPECT_FALSE(EnterWorkDirectory());

    std::vector<sim::Call> attempts = sim::CallsTo("CreateDirectoryA");
    ASSERT_EQ(attempts.size(), 999u);
    EXPECT_EQ(attempts.back().strings[0], "C:\\Temp\\SPS998") << "never a fourth digit";
    // Still the 999 prepared directories, so the failed search added none and removed none.
    EXPECT_EQ(sim::Tree("C:\\Temp").size(), 999u);
    EXPECT_EQ(sim::CountCalls("SetCurrentDirectoryA"), 0u);
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Downloads");
}

TEST_F(WorkArea, MissingTemporaryDirectory_FailsCreatingNothing)
{
    sim::SetTempPath("C:\\NoSuch\\");

    EXPECT_FALSE(EnterWorkDirectory());

    // CreateDirectoryA does not create missing parents, so all 999 attempts fail. The search does
    // not tell this from names that are taken and runs to its end.
    EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), 999u);
    EXPECT_FALSE(sim::Exists("C:\\NoSuch"));
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Downloads");
}

TEST_F(WorkArea, NewDirectoryThatCannotBeEntered_FailsAndStaysOnDiskEmpty)
{
    // Creation succeeds and only the step after it fails. The new directory is not taken back, so
    // the caller must not expect a failed entry to leave the disk unchanged.
    sim::FailCall("SetCurrentDirectoryA");

    EXPECT_FALSE(EnterWorkDirectory());

    EXPECT_TRUE(sim::IsDirectory("C:\\Temp\\SPS000"));
    EXPECT_TRUE(sim::Tree("C:\\Temp\\SPS000").empty());
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Downloads");
}

// ---- A temporary path too long for the work directory's name and the removal's search pattern -------------------

struct LongTempCase {
    size_t length;
    bool trailingBackslash;
    // Whether the longest name needed later, the search pattern of the removal, still fits into
    // MAX_PATH bytes.
    bool fits;
};

void PrintTo(const LongTempCase& c, std::ostream* os)
{
    *os << c.length << (c.trailingBackslash ? " bytes ending in a backslash" : " bytes without a backslash");
}

class LongTemporaryPath : public LauncherTest, public ::testing::WithParamInterface<LongTempCase> {};

TEST_P(LongTemporaryPath, WorkDirectoryIsMadeOnlyIfItCanAlsoBeRemoved)
{
    const LongTempCase& c = GetParam();
    std::string temp = TempPathOfLength(c.length, c.trailingBackslash);
    // The directory really exists, so a refusal can come only from the length of its path.
    sim::AddDirectory(temp);
    sim::SetTempPath(temp);

    BOOL entered = EnterWorkDirectory();

    if (!c.fits) {
        EXPECT_FALSE(entered);
        // The length is checked ahead of the first attempt. A directory created first could turn
        // out to be one whose search pattern is too long to remove it.
        EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), 0u) << "refused before anything is created";
        EXPECT_TRUE(sim::Tree(temp).empty());
        return;
    }
    ASSERT_TRUE(entered);
    // Mirrors the launcher's rule: a backslash is added only where the path does not already end
    // in one.
    std::string work = temp + (c.trailingBackslash ? "" : "\\") + "SPS000";
    EXPECT_EQ(std::string(WorkDirectory), work);
    // Puts something into the directory, so that the removal has to search it with the longest
    // pattern before the directory can go.
    sim::AddFile(work + "\\f");

    LeaveWorkDirectory();

    EXPECT_FALSE(sim::Exists(work)) << "the directory that was made can be removed again";
}

// Each limit is tested on both sides. Without a backslash one byte is needed to add it, so 248
// fits and 249 does not. A path of 259 bytes and its terminator still fill the 260-byte buffer
// exactly, so GetTempPathA succeeds and the launcher's own check has to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Lengths, LongTemporaryPath,
    ::testing::Values(
        // The temporary path with its backslash, "SPSnnn", "\*.*" and the terminator: 249 + 6 + 4 + 1 = 260.
        LongTempCase{249, true, true}, LongTempCase{250, true, false}, LongTempCase{248, false, true},
        LongTempCase{249, false, false}, LongTempCase{258, false, false}, LongTempCase{259, false, false},
        LongTempCase{259, true, false}));

class OverlongTemporaryPath : public LauncherTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(OverlongTemporaryPath, PathThatDoesNotFitTheBufferAtAll_FailsCreatingNothing)
{
    // From 260 bytes on, the terminator no longer fits and the buffer is not filled. The returned
    // size is not zero, so testing for zero alone would take this for success.
    sim::SetTempPath(TempPathOfLength(GetParam(), true));  // GetTempPathA reports the size it would need

    EXPECT_FALSE(EnterWorkDirectory());

    EXPECT_EQ(sim::CountCalls("CreateDirectoryA"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OverlongTemporaryPath, ::testing::Values(260u, 261u, 400u));

// ---- Leaving --------------------------------------------------------------------------------------------------

TEST_F(WorkArea, Leave_RestoresTheRememberedDirectoryBeforeRemovingTheTree)
{
    ASSERT_TRUE(EnterWorkDirectory());
    sim::AddFile("C:\\Temp\\SPS000\\setup.exe", "MZ");
    sim::AddFile("C:\\Temp\\SPS000\\data\\a.cab", "cab");
    // Drops the calls made on entering, so the trace below starts with those of the leaving.
    sim::ClearJournal();

    LeaveWorkDirectory();

    std::vector<std::string> trace = sim::Trace({"SetCurrentDirectoryA", "FindFirstFileA"});
    // Guards the two index accesses below; the removal may search further directories after these.
    ASSERT_GE(trace.size(), 2u);
    // Going back has to come first, because the system does not remove a current directory. The
    // search then uses the full path of the work directory, which does not depend on where the
    // launcher stands.
    EXPECT_EQ(trace[0], "SetCurrentDirectoryA C:\\Downloads");
    EXPECT_EQ(trace[1], "FindFirstFileA C:\\Temp\\SPS000\\*.*");
    EXPECT_EQ(sim::CurrentDirectory(), "C:\\Downloads");
    EXPECT_FALSE(sim::Exists("C:\\Temp\\SPS000"));
    EXPECT_EQ(sim::Tree("C:\\Temp"), std::vector<std::string>{});
}

TEST_F(WorkArea, Leave_WhenTheRememberedDirectoryIsGone_StillEmptiesTheWorkDirectory)
{
    ASSERT_TRUE(EnterWorkDirectory());
    sim::AddFile("C:\\Temp\\SPS000\\setup.exe", "MZ");
    // Set after the entry, so the call that fails is the one that should lead back to
    // C:\Downloads.
    sim::FailCall("SetCurrentDirectoryA");

    LeaveWorkDirectory();

    EXPECT_FALSE(sim::Exists("C:\\Temp\\SPS000\\setup.exe"));
    // Still current, so the system refuses to remove the directory itself.
    EXPECT_TRUE(sim::IsDirectory("C:\\Temp\\SPS000"));
    // The removal is still attempted, once, and its refusal is accepted without a retry.
    EXPECT_EQ(sim::CountCalls("RemoveDirectoryA"), 1u);
}

}  // namespace
