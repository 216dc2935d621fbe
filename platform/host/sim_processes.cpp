// Programs of the simulated Windows: CreateProcessA starts a program file, which runs to its end when it
// is first waited for, doing what the test defined for it.
#include "sim_world.h"

using namespace sim::detail;

namespace {

// Starts simulated programs and lets them act on the simulated file system. CreateProcessA finds
// the program file, then adds a record to runs and a copy of the defined behaviour to runPrograms;
// both lists share one index, which the process and thread handles map to. WaitForSingleObject
// passes that index to RunProgram the first time, and GetExitCodeProcess answers kStillActive
// until then. A program must be defined before it is created, as later definitions do not reach a
// run that already has its copy.
constexpr DWORD kStillActive = 259;
constexpr DWORD kWaitFailed = 0xFFFFFFFFu;

}  // namespace

namespace {

// The program file named by the command line's first word, found from the current directory.
Node* ProgramFile(LPCSTR applicationName, LPCSTR commandLine)
{
    // The application name wins over the command line when both are given. If both are null the
    // name stays empty, and ParsePath refuses it.
    std::string name;
    if (applicationName != nullptr) {
        name = applicationName;
    } else if (commandLine != nullptr) {
        std::string_view line = commandLine;
        // A quoted name ends at the next quote, or at the end of the line if there is none: "C:\a
        // b\x.exe" /s gives C:\a b\x.exe. An unquoted name stops at the first blank or tab, so a
        // path with blanks needs quotes.
        if (!line.empty() && line[0] == '"') {
            size_t close = line.find('"', 1);
            name = std::string(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else {
            name = std::string(line.substr(0, line.find_first_of(" \t")));
        }
    }
    std::optional<ParsedPath> parsed = ParsePath(name);
    if (!parsed || parsed->parts.empty())
        return nullptr;
    // A name without a dot gets ".exe", so "setup" finds setup.exe. The test looks at the last
    // part alone, because a dot in a directory's name says nothing about the file.
    if (parsed->parts.back().find('.') == std::string::npos) {
        parsed->parts.back() += ".exe";
        parsed->full += ".exe";
    }
    Node* node = Resolve(*parsed, true).node;
    return node != nullptr && !node->directory ? node : nullptr;
}

// Thread handles are in the same map, so they are accepted wherever a process handle is. An
// unknown handle gives null.
ProcessHandle* ProcessOf(HANDLE handle)
{
    auto process = TheWorld().processHandles.find((uintptr_t)handle);
    return process == TheWorld().processHandles.end() ? nullptr : &process->second;
}

}  // namespace

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation)
{
    size_t call = Begin("CreateProcessA", {Text(applicationName), Text(commandLine), Text(currentDirectory)},
                        {Address(processAttributes), Address(threadAttributes), (uint64_t)inheritHandles,
                         creationFlags, Address(environment), Address(startupInfo),
                         startupInfo ? startupInfo->cb : 0u, Address(processInformation)});
    if (ShouldFail("CreateProcessA") || startupInfo == nullptr || processInformation == nullptr)
        return Finish(call, FALSE);
    Node* program = ProgramFile(applicationName, commandLine);
    if (program == nullptr)
        return Finish(call, FALSE);
    World& world = TheWorld();
    // Without a directory argument the program gets the current directory as it is now; changing
    // it later does not affect the run.
    std::string workingDirectory = world.currentDirectory;
    if (currentDirectory != nullptr) {
        Node* directory = FindDirectory(currentDirectory);
        if (directory == nullptr)
            return Finish(call, FALSE);
        // The full path is built from the caller's text, so a link in it stays in the path and is
        // not replaced by its target.
        workingDirectory = ParsePath(currentDirectory)->full;
    }
    // Behaviour is looked up by file name and not by path, so copies of a program in two
    // directories act alike. A program nobody defined gets a default Program.
    auto defined = world.programs.find(Fold(program->name));
    sim::Program behaviour = defined == world.programs.end() ? sim::Program{} : defined->second;
    if (behaviour.failsToStart)
        return Finish(call, FALSE);

    sim::ProcessRun run;
    run.applicationName = Text(applicationName);
    run.commandLine = commandLine ? commandLine : "";
    run.processAttributes = Address(processAttributes);
    run.threadAttributes = Address(threadAttributes);
    run.inheritHandles = inheritHandles;
    run.creationFlags = creationFlags;
    run.environment = Address(environment);
    run.currentDirectoryArgument = Text(currentDirectory);
    run.startupInfo = *startupInfo;
    run.programPath = FullPathOf(program);
    run.currentDirectory = workingDirectory;
    // Both lists must grow together and only after the last failure exit, otherwise the index
    // would pair a run with another program's behaviour.
    world.runs.push_back(std::move(run));
    world.runPrograms.push_back(std::move(behaviour));

    size_t index = world.runs.size() - 1;
    uintptr_t process = NewHandle();
    uintptr_t thread = NewHandle();
    world.processHandles[process] = ProcessHandle{index};
    world.processHandles[thread] = ProcessHandle{index};
    processInformation->hProcess = (HANDLE)process;
    processInformation->hThread = (HANDLE)thread;
    // The ids follow from the index and do not collide: run 0 gets 1000 and 1002, run 1 gets 1004
    // and 1006.
    processInformation->dwProcessId = (DWORD)(1000 + 4 * index);
    processInformation->dwThreadId = (DWORD)(1002 + 4 * index);
    return Finish(call, TRUE);
}

// The timeout is recorded but has no effect, since the program runs to its end inside this call. A
// second wait, or one on the thread handle, finds the run ended and does not repeat it.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    size_t call = Begin("WaitForSingleObject", {}, {Address(object), milliseconds});
    ProcessHandle* process = ProcessOf(object);
    if (ShouldFail("WaitForSingleObject") || process == nullptr)
        return Finish(call, kWaitFailed);
    if (!TheWorld().runs[process->run].ended)
        RunProgram(process->run);
    return Finish(call, (DWORD)0);
}

// Does not run the program, so after this call alone the exit code is still kStillActive.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds)
{
    size_t call = Begin("WaitForInputIdle", {}, {Address(process), milliseconds});
    if (ShouldFail("WaitForInputIdle") || ProcessOf(process) == nullptr)
        return Finish(call, kWaitFailed);
    return Finish(call, (DWORD)0);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    size_t call = Begin("GetExitCodeProcess", {}, {Address(process), Address(exitCode)});
    ProcessHandle* found = ProcessOf(process);
    if (ShouldFail("GetExitCodeProcess") || found == nullptr || exitCode == nullptr)
        return Finish(call, FALSE);
    const World& world = TheWorld();
    *exitCode = world.runs[found->run].ended ? world.runPrograms[found->run].exitCode : kStillActive;
    return Finish(call, TRUE);
}

namespace sim::detail {

// The program runs to its end at once: what it reads, what it writes, what its child keeps open.
void RunProgram(size_t index)
{
    World& world = TheWorld();
    // Behaviour and directory are copied because alsoDoes may start another program, which grows
    // both lists and can move their elements; a reference would then dangle.
    const Program program = world.runPrograms[index];
    const std::string directory = world.runs[index].currentDirectory;
    auto lookUp = [&](const std::string& name) -> Lookup {
        std::optional<ParsedPath> parsed = ParsePath(name, false, directory);
        return parsed ? Resolve(*parsed, true) : Lookup{};
    };
    // Reads come before writes, so the record holds what the files contained before this program
    // changed them. A missing file or a directory is recorded as nullopt, which keeps it apart
    // from an empty file.
    for (const std::string& name : program.reads) {
        Node* node = lookUp(name).node;
        world.runs[index].filesRead[name] =
            node != nullptr && !node->directory ? std::optional<std::string>(node->data) : std::nullopt;
    }
    for (const auto& [name, content] : program.creates) {
        std::optional<ParsedPath> parsed = ParsePath(name, false, directory);
        Lookup found = parsed ? Resolve(*parsed, true) : Lookup{};
        // A file whose directory is missing, or whose name belongs to a directory, is skipped and
        // the rest are still written. A non-null parent also means that parts is not empty, which
        // back() relies on.
        if (!parsed || found.parent == nullptr || (found.node != nullptr && found.node->directory))
            continue;
        // An existing file keeps its node, and with it its creation time and serial; only the
        // content, attributes and write time are replaced.
        Node* node = found.node != nullptr ? found.node : AddChild(found.parent, parsed->parts.back(), false);
        node->data = content;
        node->attributes = FILE_ATTRIBUTE_ARCHIVE;
        node->lastWriteTime = world.now;
    }
    if (program.alsoDoes)
        program.alsoDoes();
    // This comes after the writes so that a file the program has just made can be held. The handle
    // is not handed to anyone, and it shares nothing, so it blocks other readers and writers and
    // makes IsOpen true.
    for (const std::string& name : program.childHoldsOpen) {
        Node* node = lookUp(name).node;
        if (node != nullptr && !node->directory)
            world.openFiles[NewHandle()] = OpenFile{node, GENERIC_READ | GENERIC_WRITE, 0, 0, true};
    }
    // Set last, so code called from alsoDoes still sees this program as running.
    world.runs[index].ended = true;
}

}  // namespace sim::detail

namespace sim {

void DefineProgram(std::string_view fileName, Program program)
{
    TheWorld().programs[Fold(fileName)] = std::move(program);
}

// The reference is to the live list in order of creation, including runs not yet waited for.
// Another CreateProcessA can move its elements, so references to single runs should not be kept
// across one.
const std::vector<ProcessRun>& ProcessRuns()
{
    return TheWorld().runs;
}

}  // namespace sim
