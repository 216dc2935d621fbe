// The simulated world as a whole: reset, journal, fault injection, code page, clock and version.
#include "sim_world.h"

#include <stdexcept>

namespace sim::detail {

// Built on first use. Reset assigns new contents to this same object, so a World reference stays
// valid across it.
World& TheWorld()
{
    static World world;
    return world;
}

namespace {

// The calls whose failure result means something to a caller. String helpers, the clock, the version,
// the message calls and the start-up queries cannot fail on a real system either.
const std::set<std::string, std::less<>>& FailableFunctions()
{
    static const std::set<std::string, std::less<>> names = {
        "GetModuleHandleA", "GetProcAddress", "SetDefaultDllDirectories", "FindResourceA", "LoadResource",
        "LockResource", "SizeofResource", "SetCurrentDirectoryA", "GetCurrentDirectoryA", "GetTempPathA",
        "CreateDirectoryA", "RemoveDirectoryA", "GetFileAttributesA", "SetFileAttributesA", "CreateFileA",
        "WriteFile", "SetFileTime", "CloseHandle", "DeleteFileA", "FindFirstFileA", "FindNextFileA",
        "FindClose", "CreateProcessA", "WaitForSingleObject", "GetExitCodeProcess", "WaitForInputIdle",
        "CreateDialogParamA", "DestroyWindow", "GetWindowRect", "MoveWindow", "LoadStringA", "MessageBoxA"};
    return names;
}

// Throws so that a misspelled name, or a function that never consults ShouldFail, stops the test
// at once instead of leaving a fault that never fires.
void RequireFailable(std::string_view function)
{
    if (!FailableFunctions().contains(function))
        throw std::invalid_argument("sim: " + std::string(function) + " has no failure to inject");
}

}  // namespace

// Has to run before ShouldFail, which looks at the count raised here.
size_t Begin(std::string_view function, std::vector<std::optional<std::string>> strings,
             std::vector<uint64_t> numbers)
{
    World& world = TheWorld();
    auto count = world.callCounts.find(function);
    if (count == world.callCounts.end())
        count = world.callCounts.emplace(std::string(function), 0).first;
    ++count->second;
    world.journal.push_back(Call{std::string(function), std::move(strings), std::move(numbers), 0});
    // An index, not a pointer, because a dialog procedure can make further calls before Finish,
    // and the growing vector may move its entries.
    return world.journal.size() - 1;
}

// Calls made since Reset, whether or not the journal was cleared in between.
uint64_t CallNumber(std::string_view function)
{
    const World& world = TheWorld();
    auto count = world.callCounts.find(function);
    return count == world.callCounts.end() ? 0 : count->second;
}

// Relies on Begin having just counted this call: the first call is number 1, not 0.
bool ShouldFail(std::string_view function)
{
    const World& world = TheWorld();
    if (world.alwaysFailing.contains(function))
        return true;
    auto failing = world.failingCalls.find(function);
    return failing != world.failingCalls.end() && failing->second.contains(CallNumber(function));
}

// Starts at 0x104 and rises by 4; closed handles are not handed out again.
uintptr_t NewHandle()
{
    World& world = TheWorld();
    world.nextHandle += 4;
    return world.nextHandle;
}

// Code page 932 has two lead byte ranges; 1252 is a single-byte code page and has none.
bool IsLeadByte(BYTE byte)
{
    if (TheWorld().codePage == 932)
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return false;
}

std::string Fold(std::string_view name)
{
    std::string folded(name);
    bool trail = false;
    for (char& c : folded) {
        BYTE byte = (BYTE)c;
        // A trail byte can have the value of an ASCII letter. In code page 932 the bytes 0x83 0x41
        // are one character and stay as they are, while in 1252 the 0x41 becomes 0x61. A trail
        // byte is also not tested as a new lead byte.
        if (trail) {
            trail = false;
        } else if (IsLeadByte(byte)) {
            trail = true;
        } else if (byte >= 'A' && byte <= 'Z') {
            c = (char)(byte - 'A' + 'a');
        }
    }
    return folded;
}

}  // namespace sim::detail

namespace sim {

using namespace detail;

void Reset()
{
    World& world = TheWorld();
    world = World{};
    // Comes after the world is replaced, which would otherwise wipe the file system just set up.
    ResetFileSystem();
    // In the layout of GetVersion the low byte is the major version, 6, the next byte the minor,
    // 2, and the high word the build, 0x23F0 or 9200.
    world.version = 0x23F00206u;
    // With the step below, the clock reads 1000, 1010, 1020 and so on.
    world.nextTick = 1000;
    world.tickStep = 10;
    world.commandLine = "\"C:\\Downloads\\bundle.exe\"";
    world.desktop = RECT{0, 0, 1024, 768};
    world.dialogWidth = 371;
    world.dialogHeight = 103;
    world.dialogTemplates = {"IDD_EXTRACT"};
    world.strings = {
        {100, "現在ご使用中のオペレーティングシステムでは、実行することはできません。"},
        {101, "テンポラリファイルを展開するためのディスクの空き領域が足りません。"},
        {102, "ファイルを展開するためのディスクの空き領域が足りません。"},
        {103, "テンポラリファイルを展開するためのフォルダが作成できません。"},
        {104, "展開するリソースがありません。"},
    };
}

const std::vector<Call>& Journal()
{
    return TheWorld().journal;
}

// Returns copies, so the result outlives a later ClearJournal.
std::vector<Call> CallsTo(std::string_view function)
{
    std::vector<Call> calls;
    for (const Call& call : TheWorld().journal)
        if (call.function == function)
            calls.push_back(call);
    return calls;
}

// Counts journal entries, so unlike CallNumber it starts again from 0 after ClearJournal.
size_t CountCalls(std::string_view function)
{
    size_t count = 0;
    for (const Call& call : TheWorld().journal)
        count += call.function == function;
    return count;
}

// Lines follow the order of the calls, not of the list. Each is the function name plus its first
// string argument, if it takes strings, as in "CreateDialogParamA IDD_EXTRACT".
std::vector<std::string> Trace(std::initializer_list<std::string_view> functions)
{
    std::vector<std::string> trace;
    for (const Call& call : TheWorld().journal) {
        for (std::string_view function : functions) {
            if (call.function != function)
                continue;
            std::string line = call.function;
            if (!call.strings.empty())
                line += " " + call.strings[0].value_or("(null)");
            trace.push_back(line);
        }
    }
    return trace;
}

// Leaves the call counts alone, so faults already set still hit the intended call. It must not run
// between a call's Begin and Finish, as Finish writes to the entry by index.
void ClearJournal()
{
    TheWorld().journal.clear();
}

void FailCall(std::string_view function, int nth)
{
    RequireFailable(function);
    if (nth < 1)
        throw std::invalid_argument("sim: FailCall counts from 1");
    // Counted from now, but stored as an absolute call number: after two calls, nth 1 marks call
    // 3. Several marks for one function add up.
    TheWorld().failingCalls[std::string(function)].insert(CallNumber(function) + (uint64_t)nth);
}

// Lasts until Reset and takes precedence over single marked calls.
void FailEveryCall(std::string_view function)
{
    RequireFailable(function);
    TheWorld().alwaysFailing.insert(std::string(function));
}

void ShortWrite(int nth, DWORD bytes)
{
    if (nth < 1)
        throw std::invalid_argument("sim: ShortWrite counts from 1");
    // Counts from now as FailCall does; a second limit for the same write replaces the first.
    TheWorld().shortWrites[CallNumber("WriteFile") + (uint64_t)nth] = bytes;
}

void SetFreeDiskSpace(uint64_t bytes)
{
    // Kept as a total: with 300 bytes in use, asking for 50 free sets the capacity to 350.
    TheWorld().diskCapacity = DiskUsed() + bytes;
}

void SetCodePage(UINT codePage)
{
    // IsLeadByte knows the lead bytes of these two only, so another code page would be treated as
    // single-byte.
    if (codePage != 932 && codePage != 1252)
        throw std::invalid_argument("sim: only code pages 932 and 1252 are simulated");
    TheWorld().codePage = codePage;
}

void SetVersion(DWORD version)
{
    TheWorld().version = version;
}

void SetTicks(DWORD start, DWORD step)
{
    World& world = TheWorld();
    // Scripted readings take precedence in GetTickCount, so they must go for the new start to take
    // effect.
    world.tickReadings.clear();
    world.tickReadingIndex = 0;
    world.nextTick = start;
    world.tickStep = step;
}

void SetTickReadings(std::vector<DWORD> readings)
{
    World& world = TheWorld();
    world.tickReadings = std::move(readings);
    world.tickReadingIndex = 0;
    // Lets the clock run on once the list is used up: readings 5000 and 5200 with step 10 continue
    // at 5210. The step is read here, and SetTicks drops the list, so call SetTicks first.
    if (!world.tickReadings.empty())
        world.nextTick = world.tickReadings.back() + world.tickStep;
}

}  // namespace sim

using namespace sim::detail;

DWORD GetVersion(void)
{
    size_t call = Begin("GetVersion");
    return Finish(call, TheWorld().version);
}

DWORD GetTickCount(void)
{
    size_t call = Begin("GetTickCount");
    World& world = TheWorld();
    DWORD reading;
    if (world.tickReadingIndex < world.tickReadings.size()) {
        reading = world.tickReadings[world.tickReadingIndex++];
    } else {
        reading = world.nextTick;
        // DWORD arithmetic wraps past 0xFFFFFFFF to 0, as the real tick count does.
        world.nextTick += world.tickStep;
    }
    // PeekMessageA stamps messages with this value, so peeking does not advance the clock.
    world.lastTick = reading;
    return Finish(call, reading);
}

BOOL IsDBCSLeadByte(BYTE testChar)
{
    size_t call = Begin("IsDBCSLeadByte", {}, {testChar});
    return Finish(call, IsLeadByte(testChar) ? TRUE : FALSE);
}
