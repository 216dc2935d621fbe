// The start-up without a C runtime: the DLL search restricted where the system allows it, the command
// tail, WinMain's arguments and the process exit code. WinMain here is a stand-in that records its call.
#include "simwin.h"

#include "launcher/startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

struct WinMainCall {
    HINSTANCE instance;
    HINSTANCE previousInstance;
    // Keeps the pointer itself, so that a test can compare it with the address of the process
    // command line.
    LPSTR commandTail;
    int showCommand;
    size_t journalPosition;  // how many platform calls came before it
};

// Stays empty until WinMain runs, which lets a test tell "not called" from a call with zero
// arguments.
std::optional<WinMainCall> winMainCall;
int winMainResult = 0;

}  // namespace

// Defined outside the unnamed namespace, because it needs external linkage for the start-up code
// to reach it. The size of the journal at this moment tells which platform calls came earlier.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandTail, int showCommand)
{
    winMainCall = WinMainCall{instance, previousInstance, commandTail, showCommand, sim::Journal().size()};
    return winMainResult;
}

namespace {

class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        // These variables outlive a test, so without the reset a test could pass on the call
        // recorded by the one before it.
        winMainCall.reset();
        winMainResult = 0;
    }

    // A function that was not called gets the position after the last entry. A comparison that
    // expects it before something else then fails instead of passing by accident.
    size_t PositionOf(std::string_view function)
    {
        const auto& journal = sim::Journal();
        for (size_t i = 0; i < journal.size(); ++i)
            if (journal[i].function == function)
                return i;
        return journal.size();
    }
};

TEST_F(StartUp, WinMainGetsTheModuleNoPreviousInstanceAndTheTailOfTheCommandLine)
{
    sim::SetCommandLine("\"C:\\My Downloads\\bundle.exe\"  D:\\Target dir ");

    LauncherStartup();

    ASSERT_TRUE(winMainCall);
    EXPECT_EQ(winMainCall->instance, sim::ModuleHandle());
    EXPECT_EQ(winMainCall->previousInstance, nullptr);
    EXPECT_STREQ(winMainCall->commandTail, "D:\\Target dir ");
    char* line = GetCommandLineA();
    // The quoted program name takes 28 characters and the two blanks after it 2 more, so the tail
    // starts at offset 30. Its own trailing blank is kept.
    EXPECT_EQ(winMainCall->commandTail, line + 30) << "the tail points into the process command line";
}

struct ShowCase {
    DWORD flags;
    WORD showWindow;
    int showCommand;
};

class StartUpShowCommand : public StartUp, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(StartUpShowCommand, ShowCommandComesFromTheStartupInfoOnlyWhenFlagged)
{
    // The show value is set in the unflagged cases too, so that a start-up that ignored the flag
    // would hand on 7 or 3 and fail.
    sim::SetStartupInfo(GetParam().flags, GetParam().showWindow);

    LauncherStartup();

    ASSERT_TRUE(winMainCall);
    EXPECT_EQ(winMainCall->showCommand, GetParam().showCommand);
}

// The second row shows that a flagged 0 is a real value and must not be replaced by the default.
INSTANTIATE_TEST_SUITE_P(Cases, StartUpShowCommand,
                         ::testing::Values(ShowCase{STARTF_USESHOWWINDOW, 7, 7},      // SW_SHOWMINNOACTIVE
                                           ShowCase{STARTF_USESHOWWINDOW, 0, 0},      // SW_HIDE
                                           ShowCase{0, 7, SW_SHOWDEFAULT},            // not flagged
                                           ShowCase{0x100 /* STARTF_USESTDHANDLES */, 3, SW_SHOWDEFAULT}));

TEST_F(StartUp, ProcessEndsWithWinMainsResult)
{
    winMainResult = 103;

    LauncherStartup();

    EXPECT_EQ(sim::ExitCode(), 103u);
    // The last journal entry shows that the exit code is handed over by an explicit ExitProcess
    // call.
    EXPECT_EQ(sim::Journal().back().function, "ExitProcess") << "nothing after the end";
}

TEST_F(StartUp, WhereSetDefaultDllDirectoriesExists_RestrictsTheSearchToSystem32First)
{
    LauncherStartup();

    std::vector<sim::Call> restrict = sim::CallsTo("SetDefaultDllDirectories");
    ASSERT_EQ(restrict.size(), 1u);
    EXPECT_EQ(restrict[0].numbers[0], 0x800u) << "LOAD_LIBRARY_SEARCH_SYSTEM32";
    // The function is looked up at run time because older systems do not export it; importing it
    // directly would keep the program from loading there.
    EXPECT_EQ(sim::CallsTo("GetModuleHandleA").at(0).strings[0], "kernel32.dll");
    sim::Call lookup = sim::CallsTo("GetProcAddress").at(0);
    EXPECT_EQ(lookup.strings[0], "SetDefaultDllDirectories");
    EXPECT_EQ(lookup.numbers[0], (uint64_t)(uintptr_t)sim::Kernel32Handle());
    ASSERT_TRUE(winMainCall);
    // The restriction has to be in force before WinMain, since it affects only libraries loaded
    // after the call.
    EXPECT_LT(PositionOf("SetDefaultDllDirectories"), winMainCall->journalPosition);
    EXPECT_LT(PositionOf("SetDefaultDllDirectories"), PositionOf("GetCommandLineA")) << "before anything else";
}

class StartUpOlderSystem : public StartUp, public ::testing::WithParamInterface<std::function<void()>> {};

TEST_P(StartUpOlderSystem, WithoutSetDefaultDllDirectories_DoesNothingMoreAndStillRuns)
{
    // The parameter is itself the arrangement. It has to run here, after SetUp has reset the
    // simulation, or the reset would undo it.
    GetParam()();

    LauncherStartup();

    EXPECT_EQ(sim::CountCalls("SetDefaultDllDirectories"), 0u);
    EXPECT_TRUE(winMainCall);
    EXPECT_EQ(sim::ExitCode(), 0u);
}

// Two ways to end up without the function: kernel32 does not export it, or the handle of kernel32
// cannot be had at all.
INSTANTIATE_TEST_SUITE_P(Systems, StartUpOlderSystem,
                         ::testing::Values([] { sim::SetSetDefaultDllDirectoriesExported(false); },
                                           [] { sim::FailCall("GetModuleHandleA"); }));

}  // namespace
