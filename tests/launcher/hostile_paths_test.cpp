// Whole runs at the MAX_PATH boundary, as Windows enforces it for the ANSI calls: a target directory so
// deep that entries' full names no longer fit, and a temporary path long enough for the work directory
// but not for every file the archive puts in it. Whatever the system refuses, the run ends with its
// message and nothing that was made stays behind.
#include "archive_builder.h"
#include "launcher_test.h"

#include "launcher/run.h"

#include <memory>

namespace {

const char kSaved[] = "C:\\Downloads";

// A directory of exactly `length` bytes, made of 49-byte names; created in the simulated file system.
std::string DirectoryOfLength(size_t length)
{
    std::string path = PathOfLength(length);
    sim::AddDirectory(path);
    return path;
}

using HostilePaths = LauncherRunTest;

// ---- A deep target directory ----------------------------------------------------------------------------------

struct DeepTargetCase {
    const char* description;
    size_t targetLength;
    std::string name;  // of the middle entry, between "first.txt" and "last.txt"
    bool fits;
};

void PrintTo(const DeepTargetCase& c, std::ostream* os)
{
    *os << c.description;
}

class DeepTarget : public HostilePaths, public ::testing::WithParamInterface<DeepTargetCase> {};

TEST_P(DeepTarget, EntryWhoseFullNamePassesMaxPath_FailsWithMessage102KeepingEarlierFiles)
{
    const DeepTargetCase& c = GetParam();
    std::string target = DirectoryOfLength(c.targetLength);
    sim::SetArchive(ArchiveBuilder().File("first.txt", "1").File(c.name, "middle").File("last.txt", "3").Resource());

    int result = RunLauncher(target);

    EXPECT_EQ(sim::FileContent(target + "\\first.txt"), "1") << "the entry that fits is written";
    EXPECT_EQ(sim::OpenFileHandles(), 0u);
    if (c.fits) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(sim::MessageBoxes().empty());
        EXPECT_EQ(sim::FileContent(target + "\\" + c.name), "middle");
        EXPECT_EQ(sim::FileContent(target + "\\last.txt"), "3");
        return;
    }
    EXPECT_EQ(result, 102);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    EXPECT_EQ(sim::MessageBoxes()[0].text, sim::String(102));
    EXPECT_TRUE(sim::MessageBoxes()[0].dialogOnScreen);
    EXPECT_FALSE(sim::Exists(target + "\\last.txt")) << "nothing after the failing entry";
    EXPECT_EQ(sim::CurrentDirectory(), target);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeepTarget,
    ::testing::Values(
        // The target, a backslash and the name: 259 bytes still fit with the terminator, 260 do not.
        DeepTargetCase{"file name that just fits", 240, std::string(18, 'f'), true},
        DeepTargetCase{"file name one byte too long", 240, std::string(19, 'f'), false},
        DeepTargetCase{"directory on the way beyond MAX_PATH", 240, "sub\\" + std::string(40, 'd') + "\\x.txt", false},
        DeepTargetCase{"name of 259 bytes under a short target", 10, std::string(259, 'n'), false}));

// ---- The longest temporary path the launcher accepts -----------------------------------------------------------

struct LongTempRunCase {
    const char* description;
    size_t tempLength;  // with its trailing backslash
    bool installerRuns;
};

void PrintTo(const LongTempRunCase& c, std::ostream* os)
{
    *os << c.description;
}

class LongTempRun : public HostilePaths, public ::testing::WithParamInterface<LongTempRunCase> {};

TEST_P(LongTempRun, FilesEitherFitUnderTheWorkDirectoryOrFailWith101_NothingStays)
{
    const LongTempRunCase& c = GetParam();
    std::string temp = DirectoryOfLength(c.tempLength - 1) + "\\";
    sim::SetTempPath(temp);
    sim::SetArchive(ArchiveBuilder().File("setup.exe", "MZ").File("data\\readme.txt", "hello").Resource());
    sim::DefineProgram("setup.exe", {.exitCode = 7});

    int result = RunLauncher();

    EXPECT_EQ(result, c.installerRuns ? 7 : 101);
    EXPECT_EQ(sim::ProcessRuns().size(), c.installerRuns ? 1u : 0u);
    EXPECT_EQ(sim::MessageBoxes().size(), c.installerRuns ? 0u : 1u);
    EXPECT_TRUE(sim::Tree(temp).empty()) << "the work directory and everything written into it are removed";
    EXPECT_EQ(sim::CurrentDirectory(), kSaved);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongTempRun,
    ::testing::Values(
        // The work directory adds "SPSnnn"; its longest file, "data\readme.txt", a backslash and 15 bytes.
        LongTempRunCase{"room for the longest file name", 237, true},
        LongTempRunCase{"one byte short for the longest file name", 238, false},
        LongTempRunCase{"room for SPSnnn and the search pattern alone", 249, false}));

}  // namespace
