// The state of the simulated Windows, shared by its source files; tests see it only through simwin.h.
#ifndef PLATFORM_HOST_SIM_WORLD_H
#define PLATFORM_HOST_SIM_WORLD_H

#include "simwin.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sim::detail {

// A file, a directory or a directory link. Children are kept in creation order.
struct Node {
    std::string name;
    bool directory = false;
    DWORD attributes = 0;    // stored bits; FILE_ATTRIBUTE_DIRECTORY for directories and links
    std::string linkTarget;  // full path of a link's target; empty for everything else
    std::string data;
    FILETIME creationTime{};
    FILETIME lastWriteTime{};
    uint64_t serial = 0;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    bool IsLink() const { return !linkTarget.empty(); }
};

struct OpenFile {
    Node* node;
    DWORD access;
    DWORD share;
    size_t position = 0;
    bool heldElsewhere = false;  // opened by another process (HoldOpen or a program's child)
};

struct Search {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 1;
};

struct ProcessHandle {
    size_t run;  // index into ProcessRuns
};

struct Resource {
    std::string type;  // "#10" for an id, the upper-case name otherwise
    std::string name;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    DWORD reportedSize = 0;
};

struct WindowRecord {
    WindowState state;
    DLGPROC procedure = nullptr;
};

// A path taken apart: drive letter, the components after "." and ".." are applied, and whether the
// text ended in a separator.
struct ParsedPath {
    char drive = 'C';
    std::vector<std::string> parts;
    bool trailingSeparator = false;
    std::string full;  // "C:\a\b", or "C:\" for the root
};

// Where a path leads. `parent` is the directory that holds (or would hold) the last component, null when
// the way there does not exist; `node` is the last component itself, null when it does not exist.
struct Lookup {
    Node* parent = nullptr;
    Node* node = nullptr;
};

struct World {
    // Journal and faults.
    std::vector<Call> journal;
    std::map<std::string, uint64_t, std::less<>> callCounts;
    std::map<std::string, std::set<uint64_t>, std::less<>> failingCalls;
    std::set<std::string, std::less<>> alwaysFailing;
    std::map<uint64_t, DWORD> shortWrites;  // WriteFile call number -> most bytes written
    std::optional<uint64_t> diskCapacity;

    // File system.
    std::map<char, std::unique_ptr<Node>> drives;
    std::string currentDirectory;
    std::string tempPath;
    ListingOrder listingOrder = ListingOrder::Creation;
    FILETIME now{};
    uint64_t nextSerial = 1;
    std::map<uintptr_t, OpenFile> openFiles;
    std::map<uintptr_t, Search> searches;
    std::map<uintptr_t, ProcessHandle> processHandles;
    uintptr_t nextHandle = 0x100;

    // System.
    UINT codePage = 1252;
    DWORD version = 0;
    std::vector<DWORD> tickReadings;
    size_t tickReadingIndex = 0;
    DWORD nextTick = 0;
    DWORD tickStep = 0;
    DWORD lastTick = 0;

    // Start-up.
    std::string commandLine;
    DWORD startupFlags = 0;
    WORD startupShowWindow = 0;
    bool setDefaultDllDirectoriesExported = true;
    std::optional<UINT> exitCode;

    // Resources.
    std::vector<std::unique_ptr<Resource>> resources;
    std::map<UINT, std::string> strings;

    // Windows and messages.
    RECT desktop{};
    LONG dialogWidth = 0;
    LONG dialogHeight = 0;
    std::set<std::string> dialogTemplates;  // upper case
    std::map<HWND, WindowRecord> windows;
    std::vector<HWND> dialogs;
    uintptr_t nextWindow = 0x20000;  // clear of the desktop window's handle
    std::deque<ScriptedMessage> queue;
    std::optional<MSG> lastRetrieved;
    std::optional<bool> lastRetrievedDialogHandles;
    std::vector<DialogProcCall> dialogProcCalls;
    std::vector<MessageBoxShown> messageBoxes;

    // Processes.
    std::map<std::string, Program> programs;  // by folded file name
    std::vector<ProcessRun> runs;
    std::vector<Program> runPrograms;  // what each run does
};

World& TheWorld();
void ResetFileSystem();

// Journal: Begin records a call (and counts it for fault injection) and returns its index; Finish stores
// the result and hands it back.
size_t Begin(std::string_view function, std::vector<std::optional<std::string>> strings = {},
             std::vector<uint64_t> numbers = {});
bool ShouldFail(std::string_view function);  // for the call just begun
uint64_t CallNumber(std::string_view function);

template <typename T>
T Finish(size_t call, T result)
{
    if constexpr (std::is_pointer_v<T>)
        TheWorld().journal[call].result = (uint64_t)(uintptr_t)result;
    else
        TheWorld().journal[call].result = (uint64_t)(int64_t)result;
    return result;
}

inline std::optional<std::string> Text(LPCSTR text)
{
    if (text == nullptr)
        return std::nullopt;
    return std::string(text);
}

inline uint64_t Address(const void* pointer)
{
    return (uint64_t)(uintptr_t)pointer;
}

uintptr_t NewHandle();

// Code page and names.
bool IsLeadByte(BYTE byte);
std::string Fold(std::string_view name);  // for case-insensitive comparison; trail bytes left alone

// Paths. `base` is the directory relative paths start from; empty means the current directory.
// `limitLength` applies the MAX_PATH limit of the ANSI calls; the control API describes deeper trees, as
// programs using "\\?\" names can make them.
std::optional<ParsedPath> ParsePath(std::string_view path, bool wildcardsInLast = false,
                                    std::string_view base = {}, bool limitLength = true);
Lookup Resolve(const ParsedPath& path, bool followFinalLink);
// What the attribute calls act on: the last component itself (a final link is not followed); a path that
// ends as a directory's does names no file. Null when the path is unusable or names nothing.
Node* AttributeTarget(const std::optional<ParsedPath>& path);
Node* FindDirectory(std::string_view path, bool limitLength = true);  // an existing directory, links followed
std::string FullPathOf(const Node* node);
DWORD ReportedAttributes(const Node* node);
Node* AddChild(Node* directory, std::string name, bool isDirectory);
void RemoveChild(Node* node);
bool SharingAllows(const Node* node, DWORD access, DWORD share);
bool IsOpen(const Node* node);
uint64_t DiskUsed();
std::vector<Node*> Listed(const Node* directory);  // children in the listing order

// Programs.
void RunProgram(size_t run);

}  // namespace sim::detail

#endif
