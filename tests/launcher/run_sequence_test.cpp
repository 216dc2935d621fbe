// The whole run: the system check, the progress window and its pumps, the archive, the two modes, the
// one message box of a failure, what is left on disk and the exit code.
#include "archive_builder.h"
#include "launcher_test.h"

#include "launcher/run.h"
#include "launcher/startup.h"
#include "ui/progress.h"

#include <algorithm>
#include <functional>

namespace {

// Current directory expected at the start of a run. Work mode has to return here, and a failure
// before the target is entered must leave it unchanged.
const char kSaved[] = "C:\\Downloads";
// Nothing else occupies C:\Temp in these tests, so the first number, 000, is the one a run gets.
const char kWork[] = "C:\\Temp\\SPS000";
const char kTarget[] = "C:\\Target";

// Takes the list by value, so the caller's copy keeps its order. Sorting both sides' entries the
// same way keeps the expectations independent of the order in which the simulated disk lists them.
std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// Turns a message box text back into its string id by comparing it with strings 100 to 104. A text
// that matches none gives a readable phrase, so the mismatch shows up in the timeline instead of
// ending the test.
std::string MessageIdOf(const std::string& text)
{
    for (UINT id = 100; id <= 104; ++id)
        if (sim::String(id) == text)
            return std::to_string(id);
    return "with an unknown text";
}

// The run as a short list of what happened, in order: window creation and destruction, each pump with
// the time it took, the archive lookup, directory changes, files written, message boxes, the installer
// and directory removals.
std::vector<std::string> Timeline()
{
    std::vector<std::string> events;
    // Holds the first clock reading of the pump in progress and is empty between pumps, so a
    // reading of 0 still counts as a start.
    std::optional<uint64_t> pumpStart;
    uint64_t pumpLast = 0;
    // Closes the open pump, if there is one, and records its length. The cast to DWORD keeps the
    // difference right when the 32-bit tick count wraps: from 0xFFFFFFF0 to 0x11C the 64-bit
    // difference is huge, but its low 32 bits are 300.
    auto endPump = [&] {
        if (pumpStart)
            events.push_back("pump " + std::to_string((DWORD)(pumpLast - *pumpStart)));
        pumpStart.reset();
    };
    for (const sim::Call& call : sim::Journal()) {
        const std::string& f = call.function;
        // A run of clock readings is one pump, measured from the first reading to the last.
        // Readings produce no event of their own.
        if (f == "GetTickCount") {
            if (!pumpStart)
                pumpStart = call.result;
            pumpLast = call.result;
            continue;
        }
        // The journal keeps a null string argument as an empty optional, which is shown as
        // "(null)". Calls without string arguments give an empty name.
        std::string first = call.strings.empty() ? "" : call.strings[0].value_or("(null)");
        std::string event;
        // Events come from the calls, not from their results, so a failed attempt appears just
        // like a successful one. A call that is not listed is skipped without closing the pump.
        // The message calls between two clock readings therefore do not split a pump, but two
        // pumps with no listed call between them would be reported as one.
        if (f == "CreateDialogParamA")
            event = "create window";
        else if (f == "DestroyWindow")
            event = "destroy window";
        else if (f == "FindResourceA")
            event = "find archive";
        else if (f == "SetCurrentDirectoryA")
            event = "enter " + first;
        else if (f == "CreateFileA")
            event = "write " + first;
        else if (f == "MessageBoxA")
            event = "message " + MessageIdOf(first);
        else if (f == "CreateProcessA")
            event = "start installer";
        else if (f == "RemoveDirectoryA")
            event = "remove " + first;
        else
            continue;
        // The pump is closed before the event is added, so its line stands ahead of the call that
        // followed it.
        endPump();
        events.push_back(event);
    }
    // A run can end while pumping, as target mode does with its "pump 100", and then no later
    // event closes the pump.
    endPump();
    return events;
}

// One file at the top and one in a subdirectory, so that unpacking has to create a directory and
// removal has to go down a level. The bytes "MZ" are not executed; what setup.exe does is set with
// sim::DefineProgram.
std::vector<uint8_t> StandardArchive()
{
    return ArchiveBuilder().File("setup.exe", "MZ").File("data\\readme.txt", "hello").Resource();
}

class Run : public LauncherRunTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        sim::SetArchive(StandardArchive());
        // The launcher does not create a missing target but ends with code 3, so the directory has
        // to exist before the run.
        sim::AddDirectory(kTarget);
    }
};

// ---- Successful runs ----------------------------------------------------------------------------------------

class RunWorkDirectoryMode : public Run, public ::testing::WithParamInterface<DWORD> {};

TEST_P(RunWorkDirectoryMode, UnpacksRunsTheInstallerAndRemovesEverything)
{
    // The simulated installer reads a relative name. That works only if the archive is already
    // unpacked and the work directory is current when the program starts.
    sim::DefineProgram("setup.exe", {.exitCode = GetParam(), .reads = {"data\\readme.txt"}});

    int result = RunLauncher();

    EXPECT_EQ(result, (int)GetParam()) << "the installer's own exit code";
    // Several orders matter here. The window is gone before the installer starts, C:\Downloads is
    // entered before the removal because a current directory cannot be removed, and data goes
    // before SPS000 because a directory must be empty.
    EXPECT_EQ(Timeline(), (std::vector<std::string>{
                              "create window", "pump 300", "find archive", "enter C:\\Temp\\SPS000",
                              "write setup.exe", "write data\\readme.txt", "destroy window", "pump 100",
                              "start installer", "enter C:\\Downloads", "remove C:\\Temp\\SPS000\\data",
                              "remove C:\\Temp\\SPS000"}));
    // An assertion, because the next lines index the first run.
    ASSERT_EQ(sim::ProcessRuns().size(), 1u);
    EXPECT_EQ(sim::ProcessRuns()[0].currentDirectory, kWork);
    EXPECT_EQ(sim::ProcessRuns()[0].filesRead.at("data\\readme.txt"), "hello");
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_FALSE(sim::DialogOnScreen()) << "nothing of the launcher's is on screen while the installer runs";
    EXPECT_TRUE(sim::Tree("C:\\Temp").empty());
    EXPECT_EQ(sim::CurrentDirectory(), kSaved);
}

// Codes above 16 bits too, since the whole DWORD reaches the caller.
INSTANTIATE_TEST_SUITE_P(InstallerExitCodes, RunWorkDirectoryMode, ::testing::Values(0u, 3010u, 0xC0FFEEu, 0xFFFFFFFFu));

TEST_F(Run, TargetDirectoryMode_UnpacksThereAndStartsNothing)
{
    int result = RunLauncher(kTarget);

    EXPECT_EQ(result, 0);
    // Compared with work mode, the list stops after the second pump: no installer, no return to
    // the saved directory and no removal.
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"create window", "pump 300", "find archive",
                                                    "enter C:\\Target", "write setup.exe", "write data\\readme.txt",
                                                    "destroy window", "pump 100"}));
    EXPECT_EQ(sim::FileContent("C:\\Target\\data\\readme.txt"), "hello");
    EXPECT_EQ(sim::CurrentDirectory(), kTarget) << "the target stays current";
    // The name is relative because the target is already current when the archive's directory is
    // created.
    EXPECT_EQ(sim::Trace({"CreateDirectoryA"}), (std::vector<std::string>{"CreateDirectoryA data"}))
        << "only the archive's own directory is made";
    // Both counts are unsigned, so a sum of 0 means that neither function was called.
    EXPECT_EQ(sim::CountCalls("DeleteFileA") + sim::CountCalls("RemoveDirectoryA"), 0u) << "nothing is removed";
    EXPECT_TRUE(sim::ProcessRuns().empty());
    EXPECT_TRUE(sim::Tree("C:\\Temp").empty());
}

TEST_F(Run, TargetWithBlanks_IsTheWholeTailUnquoted)
{
    sim::AddDirectory("C:\\My Target");

    // The two trailing blanks are part of the argument. The launcher hands them on unchanged, and
    // it is the system's path handling that drops them, so the file still lands in C:\My Target.
    EXPECT_EQ(RunLauncher("C:\\My Target  "), 0);

    EXPECT_EQ(sim::CallsTo("SetCurrentDirectoryA").at(0).strings[0], "C:\\My Target  ");
    EXPECT_EQ(sim::FileContent("C:\\My Target\\setup.exe"), "MZ");
}

TEST_F(Run, EmptyArchive_InTargetMode_SucceedsWithoutMessage)
{
    // An archive without entries is valid: extraction succeeds and writes nothing.
    sim::SetArchive(ArchiveBuilder().Resource());

    EXPECT_EQ(RunLauncher(kTarget), 0);

    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(sim::Tree(kTarget).empty());
}

TEST_F(Run, EmptyArchive_InWorkMode_StillTriesTheInstallerAndRemovesTheEmptyDirectory)
{
    sim::SetArchive(ArchiveBuilder().Resource());

    // With no entries there is no setup.exe, so CreateProcessA fails and the run ends with 2, the
    // same code as the "installer cannot be started" row of the failure table. No message box goes
    // with it.
    EXPECT_EQ(RunLauncher(), 2);

    EXPECT_EQ(sim::CountCalls("CreateProcessA"), 1u);
    EXPECT_TRUE(sim::MessageBoxes().empty());
    EXPECT_TRUE(sim::Tree("C:\\Temp").empty());
}

// ---- The failure table --------------------------------------------------------------------------------------

struct FailureRow {
    const char* description;
    // Runs after SetUp, so it can replace the standard archive or make a later call fail.
    std::function<void()> arrange;
    // What the launcher receives as its command tail. Empty selects work mode; anything else is
    // taken as the target directory.
    std::string tail;
    int exitCode;
    std::vector<std::string> timeline;
    // Compared only if a box was shown. Rows without a message hold false here, which says nothing
    // about the window.
    bool windowUpDuringMessage;  // when there is a message
    // True where the run returns without destroying the window, as it does when it stops before
    // extraction.
    bool windowUpAtEnd;
    std::string currentDirectoryAtEnd;
    std::vector<std::string> tempAtEnd;    // sorted
    std::vector<std::string> targetAtEnd;  // sorted
};

// GoogleTest finds this overload through the type's namespace and prints the description instead
// of the raw bytes of the struct.
void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.description;
}

class RunFailure : public Run, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(RunFailure, ShowsAtMostOneMessageAndLeavesTheDocumentedState)
{
    const FailureRow& row = GetParam();
    row.arrange();

    int result = RunLauncher(row.tail);

    EXPECT_EQ(result, row.exitCode);
    EXPECT_EQ(Timeline(), row.timeline);
    // Zero boxes is also correct: a missing target and an installer that cannot be started are
    // reported by the exit code alone. Which message appeared, if any, is checked through the
    // timeline.
    ASSERT_LE(sim::MessageBoxes().size(), 1u);
    if (!sim::MessageBoxes().empty()) {
        EXPECT_EQ(sim::MessageBoxes()[0].dialogOnScreen, row.windowUpDuringMessage) << "progress window at the box";
    }
    EXPECT_EQ(sim::DialogOnScreen(), row.windowUpAtEnd) << "progress window at the end";
    EXPECT_EQ(sim::CurrentDirectory(), row.currentDirectoryAtEnd);
    // The complete tree is compared, so a forgotten file or a leftover directory fails the row as
    // well.
    EXPECT_EQ(Sorted(sim::Tree("C:\\Temp")), row.tempAtEnd);
    EXPECT_EQ(Sorted(sim::Tree(kTarget)), row.targetAtEnd);
}

// Common start of the rows that pass the system check. The Win32s row does not use it, since it is
// refused before a window exists.
const std::vector<std::string> kUpToArchive = {"create window", "pump 300", "find archive"};

// Appends to its own copy of the first list, so kUpToArchive stays unchanged from row to row.
std::vector<std::string> After(std::vector<std::string> start, std::vector<std::string> rest)
{
    start.insert(start.end(), rest.begin(), rest.end());
    return start;
}

// The modes differ when extraction fails. Into a target, the message comes while the window is up
// and the files written so far stay: setup.exe is new, while the read-only readme.txt refused to
// be overwritten. In the work directory the window goes first, then the message, then the whole
// tree. One free byte is too little for the two bytes of setup.exe, so that file is attempted and
// fails; with the resource size given as 20, no file is even started. A work directory that cannot
// be entered is left behind empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, RunFailure,
    ::testing::Values(
        FailureRow{"system refused (Win32s)", [] { sim::SetVersion(0x80000A03u); }, "", 100, {"message 100"},
                   false, false, kSaved, {}, {}},
        FailureRow{"archive not found", [] { sim::RemoveResource(RT_RCDATA, "ARCDATA"); }, "", 104,
                   After(kUpToArchive, {"message 104"}), true, true, kSaved, {}, {}},
        FailureRow{"archive cannot be loaded", [] { sim::FailCall("LoadResource"); }, "", 104,
                   After(kUpToArchive, {"message 104"}), true, true, kSaved, {}, {}},
        FailureRow{"archive cannot be locked", [] { sim::FailCall("LockResource"); }, kTarget, 104,
                   After(kUpToArchive, {"message 104"}), true, true, kSaved, {}, {}},
        FailureRow{"target directory does not exist", [] {}, "C:\\Missing", 3,
                   After(kUpToArchive, {"enter C:\\Missing"}), false, true, kSaved, {}, {}},
        FailureRow{"target directory given in quotes", [] {}, "\"C:\\Target\"", 3,
                   After(kUpToArchive, {"enter \"C:\\Target\""}), false, true, kSaved, {}, {}},
        FailureRow{"extraction into the target fails",
                   [] { sim::AddFile("C:\\Target\\data\\readme.txt", "old", FILE_ATTRIBUTE_READONLY); }, kTarget, 102,
                   After(kUpToArchive, {"enter C:\\Target", "write setup.exe", "write data\\readme.txt", "message 102",
                                        "destroy window", "pump 100"}),
                   true, false, kTarget, {}, {"data\\", "data\\readme.txt", "setup.exe"}},
        FailureRow{"no work directory can be created", [] { sim::SetTempPath("C:\\NoSuch\\"); }, "", 103,
                   After(kUpToArchive, {"message 103"}), true, true, kSaved, {}, {}},
        FailureRow{"work directory cannot be made current", [] { sim::FailCall("SetCurrentDirectoryA"); }, "", 103,
                   After(kUpToArchive, {"enter C:\\Temp\\SPS000", "message 103"}), true, true, kSaved,
                   {"SPS000\\"}, {}},
        FailureRow{"extraction into the work directory fails", [] { sim::SetFreeDiskSpace(1); }, "", 101,
                   After(kUpToArchive, {"enter C:\\Temp\\SPS000", "write setup.exe", "destroy window", "pump 100",
                                        "message 101", "enter C:\\Downloads", "remove C:\\Temp\\SPS000"}),
                   false, false, kSaved, {}, {}},
        FailureRow{"archive longer than its resource", [] { sim::SetArchive(StandardArchive(), 20); }, "", 101,
                   After(kUpToArchive, {"enter C:\\Temp\\SPS000", "destroy window", "pump 100", "message 101",
                                        "enter C:\\Downloads", "remove C:\\Temp\\SPS000"}),
                   false, false, kSaved, {}, {}},
        FailureRow{"installer cannot be started",
                   [] { sim::SetArchive(ArchiveBuilder().File("readme.txt", "r").Resource()); }, "", 2,
                   After(kUpToArchive, {"enter C:\\Temp\\SPS000", "write readme.txt", "destroy window", "pump 100",
                                        "start installer", "enter C:\\Downloads", "remove C:\\Temp\\SPS000"}),
                   false, false, kSaved, {}, {}}));

TEST_F(Run, FailureMessage_IsLoadedFromTheStringTableIntoTheBufferAndShownAsError)
{
    // Without its archive the run fails with message 104, a short way to a box.
    sim::RemoveResource(RT_RCDATA, "ARCDATA");

    RunLauncher();

    // Numeric and pointer arguments are journaled in parameter order: module, string id, buffer,
    // buffer size.
    sim::Call load = sim::CallsTo("LoadStringA").at(0);
    EXPECT_EQ(load.numbers[0], (uint64_t)(uintptr_t)sim::ModuleHandle()) << "texts come from the launcher's module";
    EXPECT_EQ(load.numbers[1], 104u);
    EXPECT_EQ(load.numbers[3], 256u);
    ASSERT_EQ(sim::MessageBoxes().size(), 1u);
    const sim::MessageBoxShown& box = sim::MessageBoxes()[0];
    // The box has no owner even though the progress window is still on screen in this failure.
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.text, sim::String(104));
    EXPECT_EQ(box.caption, std::nullopt) << "the system's default caption";
    EXPECT_EQ(box.type, MB_ICONERROR);
}

TEST_F(Run, ArchiveIsLookedUpInTheOwnModuleAndSizedWithTheInstance)
{
    RunLauncher(kTarget);

    sim::Call find = sim::CallsTo("FindResourceA").at(0);
    // "#10" is the numeric resource type RT_RCDATA in text form.
    EXPECT_EQ(find.strings, (std::vector<std::optional<std::string>>{"ARCDATA", "#10"}));
    EXPECT_EQ(find.numbers[0], 0u) << "a null module handle";
    // Each step must use the handle the step before it returned: find feeds load, load feeds lock,
    // and the size is asked for with the found resource again. A null module means the executable
    // of the process, so null and the instance name the same module here.
    sim::Call load = sim::CallsTo("LoadResource").at(0);
    EXPECT_EQ(load.numbers, (std::vector<uint64_t>{0, find.result}));
    EXPECT_EQ(sim::CallsTo("LockResource").at(0).numbers[0], load.result);
    EXPECT_EQ(sim::CallsTo("SizeofResource").at(0).numbers,
              (std::vector<uint64_t>{(uint64_t)(uintptr_t)sim::ModuleHandle(), find.result}));
}

TEST_F(Run, ProgressWindow_IsCreatedFromItsTemplateWithoutOwner)
{
    RunLauncher(kTarget);

    // The template name is journaled among the strings, so the numbers hold only the instance, the
    // owner, the dialog procedure and the init parameter.
    sim::Call create = sim::CallsTo("CreateDialogParamA").at(0);
    EXPECT_EQ(create.strings[0], "IDD_EXTRACT");
    EXPECT_EQ(create.numbers[0], (uint64_t)(uintptr_t)sim::ModuleHandle());
    EXPECT_EQ(create.numbers[1], 0u) << "no owner window";
    EXPECT_EQ(create.numbers[2], (uint64_t)(uintptr_t)(const void*)&ProgressDialogProc);
    EXPECT_EQ(create.numbers[3], 0u);
    EXPECT_EQ(sim::CallsTo("DestroyWindow").at(0).numbers[0], create.result);
    EXPECT_EQ(ProgressWindow, nullptr) << "cleared once the window is destroyed";
}

TEST_F(Run, WindowThatCannotBeCreated_RunGoesOnWithTheSamePumps)
{
    // Only the creation fails. The message queued next belongs to the thread and not to a dialog,
    // so it can arrive without a window.
    sim::FailCall("CreateDialogParamA");
    sim::QueueMessage({sim::Target::Thread, WM_PAINT});

    EXPECT_EQ(RunLauncher(kTarget), 0);

    // Identical to the timeline of a successful target run: the pumps keep their length, and the
    // destroy call is made with a null handle.
    EXPECT_EQ(Timeline(), (std::vector<std::string>{"create window", "pump 300", "find archive",
                                                    "enter C:\\Target", "write setup.exe", "write data\\readme.txt",
                                                    "destroy window", "pump 100"}));
    // Without a window the dialog check is skipped, and the message goes straight to
    // DispatchMessageA.
    EXPECT_EQ(sim::CountCalls("IsDialogMessageA"), 0u);
    EXPECT_EQ(sim::CountCalls("DispatchMessageA"), 1u);
    EXPECT_EQ(sim::CallsTo("DestroyWindow").at(0).numbers[0], 0u) << "destroying the null handle just fails";
    EXPECT_EQ(sim::FileContent("C:\\Target\\setup.exe"), "MZ");
}

TEST_F(Run, Pumps_ServiceTheWindowBeforeUnpackingAndOnlyTheQueueAfterDestroying)
{
    // Default clock: 31 readings in the first pump, so a message that waits for 40 comes in the second.
    sim::QueueMessage({sim::Target::Dialog, WM_PAINT});
    // 31 readings over 300 ms make 10 ms a reading, so the second pump of 100 ms covers readings
    // 32 to 42 and the message due at 40 falls into it.
    sim::QueueMessage({sim::Target::Dialog, WM_PAINT, 0, 0, nullptr, 40});

    RunLauncher(kTarget);

    std::vector<std::string> trace =
        sim::Trace({"IsDialogMessageA", "DispatchMessageA", "FindResourceA", "DestroyWindow"});
    // The first message is consumed by IsDialogMessageA and so not dispatched. The second comes
    // after DestroyWindow, when there is no dialog left to ask, and is dispatched directly.
    EXPECT_EQ(trace, (std::vector<std::string>{"IsDialogMessageA", "FindResourceA ARCDATA", "DestroyWindow",
                                               "DispatchMessageA"}));
    EXPECT_EQ(sim::PendingMessages(), 0u);
}

struct VersionCase {
    DWORD version;
    bool supported;
};

class RunSystemCheck : public Run, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(RunSystemCheck, OnlyWin32sIsRefused)
{
    sim::SetVersion(GetParam().version);

    int result = RunLauncher(kTarget);

    EXPECT_EQ(result, GetParam().supported ? 0 : 100);
    // Equality of the two conditions checks both directions: a refused system has created no
    // dialog, and a supported one has created at least one.
    EXPECT_EQ(sim::Dialogs().empty(), !GetParam().supported) << "no window before the check";
    // Needed even for a refusal, because the text of message 100 is loaded from this module.
    EXPECT_EQ(Instance, sim::ModuleHandle()) << "stored before the check";
}

// Refusal needs both the top bit and a major version below 4. NT 3.1 (0x01FF0A03) has major 3 but
// a clear top bit; Windows 95 (0xC3B60004) has the top bit but major 4; Win32s (0x80000A03) has
// the bit and major 3, with 0x0A as minor version 10.
INSTANTIATE_TEST_SUITE_P(Versions, RunSystemCheck,
                         // The low byte is the major version, the next one the minor version.
                         ::testing::Values(VersionCase{0x01FF0A03u, true},    // NT 3.1
                                           VersionCase{0x04213303u, true},    // NT 3.51
                                           VersionCase{0x05650004u, true},    // NT 4.0
                                           VersionCase{0xC3B60004u, true},    // Windows 95
                                           VersionCase{0xC0000A04u, true},    // Windows 98
                                           VersionCase{0x0A280105u, true},    // XP
                                           VersionCase{0x80000A03u, false},   // Win32s on Windows 3.1
                                           VersionCase{0x80000B03u, false},   // Win32s on Windows 3.11
                                           VersionCase{0x80000002u, false}));

// ---- Leftovers that the installer causes ------------------------------------------------------------------------

TEST_F(Run, FileHeldOpenByTheInstallersChild_StaysWithItsDirectories)
{
    // The child outlives setup.exe and keeps readme.txt open, so the removal cannot delete that
    // file. The log the installer wrote is not held and must go.
    sim::DefineProgram("setup.exe", {.exitCode = 0,
                                     .creates = {{"install.log", "log"}},
                                     .childHoldsOpen = {"data\\readme.txt"}});

    // A removal that stays incomplete does not change the result: the installer's code is still
    // returned.
    EXPECT_EQ(RunLauncher(), 0);

    // Names are relative to C:\Temp, and directories end in a backslash. Each directory above the
    // held file stays because it is not empty.
    EXPECT_EQ(sim::Tree("C:\\Temp"),
              (std::vector<std::string>{"SPS000\\", "SPS000\\data\\", "SPS000\\data\\readme.txt"}));
}

TEST_F(Run, LinkTheInstallerMadeInTheWorkDirectory_IsRemovedWithoutTouchingItsTarget)
{
    sim::AddFile("C:\\Users\\me\\documents.txt", "mine");
    // The link is made while the installer runs, so it lies inside the tree the launcher removes
    // afterwards. A removal that followed it would empty C:\Users; the link itself has to be
    // removed as a directory.
    sim::DefineProgram("setup.exe", {.alsoDoes = [] { sim::AddDirectoryLink("C:\\Temp\\SPS000\\home", "C:\\Users"); }});

    EXPECT_EQ(RunLauncher(), 0);

    EXPECT_TRUE(sim::Tree("C:\\Temp").empty());
    EXPECT_EQ(sim::FileContent("C:\\Users\\me\\documents.txt"), "mine");
}

// ---- Through the start-up ----------------------------------------------------------------------------------------

TEST_F(Run, StartUp_WithADirectoryOnTheCommandLine_UnpacksThereAndExitsWithZero)
{
    // The quoted program name is skipped, which leaves C:\Target as the tail and so selects target
    // mode.
    sim::SetCommandLine("\"C:\\Downloads\\bundle.exe\" C:\\Target");

    LauncherStartup();

    EXPECT_EQ(sim::ExitCode(), 0u);
    EXPECT_EQ(sim::FileContent("C:\\Target\\setup.exe"), "MZ");
}

TEST_F(Run, StartUp_WithoutArguments_ExitsWithTheInstallersCode)
{
    // Blanks after the program name must not count as an argument, or the run would take them for
    // a target directory instead of using a work directory.
    sim::SetCommandLine("\"C:\\Downloads\\bundle.exe\"  ");
    sim::DefineProgram("setup.exe", {.exitCode = 1641});

    LauncherStartup();

    // The code passes from the installer through the run and WinMain's result to ExitProcess
    // unchanged.
    EXPECT_EQ(sim::ExitCode(), 1641u);
    EXPECT_EQ(sim::ProcessRuns().size(), 1u);
}

}  // namespace
