// Handing over to the installer: .\setup.exe from the current directory, waited for, its exit code
// passed back.
#include "launcher_test.h"

#include "workarea/installer.h"

namespace {

const char kWork[] = "C:\\Temp\\SPS000";

// Each test starts inside the work directory, so the relative .\setup.exe resolves to the file
// planted there, and data.txt can be opened by its bare name.
class Installer : public LauncherTest {
protected:
    void SetUp() override
    {
        // The base fixture resets the simulation, so it has to run before any file or current
        // directory is set up.
        LauncherTest::SetUp();
        sim::AddFile("C:\\Temp\\SPS000\\setup.exe", "MZ");
        sim::AddFile("C:\\Temp\\SPS000\\data.txt", "payload");
        sim::SetCurrentDirectory(kWork);
    }
};

// Every field of the start-up record but its size.
bool OnlySizeIsSet(const STARTUPINFOA& s)
{
    // A dwFlags of 0 matters most: without its bits the system ignores the size, position,
    // show-window and standard-handle fields.
    return s.lpReserved == nullptr && s.lpDesktop == nullptr && s.lpTitle == nullptr && s.dwX == 0 && s.dwY == 0 &&
           s.dwXSize == 0 && s.dwYSize == 0 && s.dwXCountChars == 0 && s.dwYCountChars == 0 &&
           s.dwFillAttribute == 0 && s.dwFlags == 0 && s.wShowWindow == 0 && s.cbReserved2 == 0 &&
           s.lpReserved2 == nullptr && s.hStdInput == nullptr && s.hStdOutput == nullptr && s.hStdError == nullptr;
}

TEST_F(Installer, StartsDotSetupExeWithExactlyTheDocumentedArguments)
{
    DWORD exitCode = 12345;
    ASSERT_TRUE(LaunchInstaller(&exitCode));

    ASSERT_EQ(sim::ProcessRuns().size(), 1u);
    const sim::ProcessRun& run = sim::ProcessRuns()[0];
    // With no application name, the system takes the program from the first word of the command
    // line.
    EXPECT_EQ(run.applicationName, std::nullopt);
    EXPECT_EQ(run.commandLine, ".\\setup.exe") << "no arguments";
    EXPECT_EQ(run.processAttributes, 0u);
    EXPECT_EQ(run.threadAttributes, 0u);
    EXPECT_EQ(run.inheritHandles, TRUE);
    // 0x200 for the new process group plus 0x20 for normal priority.
    EXPECT_EQ(run.creationFlags, 0x220u) << "CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS";
    EXPECT_EQ(run.environment, 0u) << "the launcher's environment";
    EXPECT_EQ(run.currentDirectoryArgument, std::nullopt) << "the launcher's current directory";
    EXPECT_EQ(run.startupInfo.cb, sizeof(STARTUPINFOA));
    EXPECT_TRUE(OnlySizeIsSet(run.startupInfo)) << "nothing is asked for the installer's window or handles";
    EXPECT_EQ(run.programPath, "C:\\Temp\\SPS000\\setup.exe");
    EXPECT_EQ(run.currentDirectory, kWork);
}

TEST_F(Installer, WaitsForTheProcessBeforeReadingItsExitCode)
{
    // 3010 differs from the initial 0 below, so it can only have come from the ended process.
    sim::DefineProgram("setup.exe", {.exitCode = 3010});
    DWORD exitCode = 0;

    ASSERT_TRUE(LaunchInstaller(&exitCode));

    EXPECT_EQ(exitCode, 3010u);
    EXPECT_TRUE(sim::ProcessRuns()[0].ended);
    // CloseHandle is in the filter but not in the expected list, which proves that it is not
    // called.
    EXPECT_EQ(sim::Trace({"CreateProcessA", "WaitForInputIdle", "WaitForSingleObject", "GetExitCodeProcess",
                          "CloseHandle"}),
              (std::vector<std::string>{"CreateProcessA (null)", "WaitForInputIdle", "WaitForSingleObject",
                                        "GetExitCodeProcess"}))
        << "the handles are left to the end of the process";
    // One process handle has to reach all three later calls. The wait for input idle is limited to
    // 10 ms, while the wait for the end has no limit.
    uint64_t process = sim::CallsTo("WaitForInputIdle")[0].numbers[0];
    EXPECT_EQ(sim::CallsTo("WaitForInputIdle")[0].numbers[1], 10u);
    EXPECT_EQ(sim::CallsTo("WaitForSingleObject")[0].numbers, (std::vector<uint64_t>{process, INFINITE}));
    EXPECT_EQ(sim::CallsTo("GetExitCodeProcess")[0].numbers[0], process);
}

class InstallerExitCode : public Installer, public ::testing::WithParamInterface<DWORD> {};

TEST_P(InstallerExitCode, InstallersOwnCodeIsPassedBack)
{
    // The upper-case name still refers to setup.exe, since Windows file names ignore case.
    sim::DefineProgram("SETUP.EXE", {.exitCode = GetParam()});
    // None of the tested codes has this value, so a launch that left the variable alone would fail
    // every case, 0 included.
    DWORD exitCode = 0xDEADBEEF;

    ASSERT_TRUE(LaunchInstaller(&exitCode));

    EXPECT_EQ(exitCode, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Codes, InstallerExitCode, ::testing::Values(0u, 1u, 2u, 104u, 1603u, 0xFFFFFFFFu));

TEST_F(Installer, UnreadableExitCode_IsReportedAsOne)
{
    // Both the program's code and the variable start at 0, so the 1 can only stem from the failed
    // read. The launch still counts as successful because the program ran.
    sim::DefineProgram("setup.exe", {.exitCode = 0});
    sim::FailCall("GetExitCodeProcess");
    DWORD exitCode = 0;

    ASSERT_TRUE(LaunchInstaller(&exitCode));

    EXPECT_EQ(exitCode, 1u);
}

TEST_F(Installer, RunsInTheCurrentDirectoryAndFindsFilesByBareName)
{
    sim::DefineProgram("setup.exe", {.reads = {"data.txt"}});
    DWORD exitCode;

    ASSERT_TRUE(LaunchInstaller(&exitCode));

    EXPECT_EQ(sim::ProcessRuns()[0].filesRead.at("data.txt"), "payload");
}

TEST_F(Installer, NoSetupExeInTheCurrentDirectory_IsNotStartedFromElsewhere)
{
    sim::AddFile("C:\\Downloads\\setup.exe", "MZ");
    sim::SetCurrentDirectory("C:\\Temp");
    DWORD exitCode = 77;

    EXPECT_FALSE(LaunchInstaller(&exitCode));

    EXPECT_TRUE(sim::ProcessRuns().empty());
    EXPECT_EQ(sim::CountCalls("WaitForSingleObject"), 0u);
}

TEST_F(Installer, FileThatIsNoProgram_IsNotStarted)
{
    sim::DefineProgram("setup.exe", {.failsToStart = true});
    DWORD exitCode;

    EXPECT_FALSE(LaunchInstaller(&exitCode));

    // The sum is 0 only if neither wait was called; without a process there is no handle to wait
    // on.
    EXPECT_EQ(sim::CountCalls("WaitForInputIdle") + sim::CountCalls("WaitForSingleObject"), 0u);
}

}  // namespace
