// Control panel of the simulated Windows behind platform/host/win32_api.h: the unit tests set up the
// world the launcher runs in (files, code page, clock, windows, messages, resources, programs, faults)
// and read back what it did (the journal of calls, message boxes, process runs, the disk afterwards).
//
// Everything is process-wide and single-threaded, like the launcher itself. Reset() returns to the
// default world:
//   - drive C: holding the directories C:\Downloads (current) and C:\Temp (the temporary path "C:\Temp\");
//   - the command line "C:\Downloads\bundle.exe" in quotes, start-up info without flags;
//   - ANSI code page 1252, GetVersion 0x23F00206 (NT 6.2), SetDefaultDllDirectories exported;
//   - tick count 1000, 1010, 1020, ... (start 1000, step 10 per reading);
//   - a 1024 x 768 desktop, dialogs 371 x 103 pixels, the dialog template "IDD_EXTRACT" available;
//   - the string table 100 to 104 holding the launcher's five texts (UTF-8);
//   - no resources, an empty message queue, unlimited disk space, no faults, an empty journal.
//
// Paths given to these functions follow the same rules as the Win32 calls: backslash (or slash)
// separated, case-insensitive (ASCII letters), relative to the current directory unless they start with
// a drive, trailing blanks and dots of the last component dropped. Unlike the calls, they may describe
// paths longer than MAX_PATH.
#ifndef PLATFORM_HOST_SIMWIN_H
#define PLATFORM_HOST_SIMWIN_H

#include "win32_api.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

void Reset();

// ---- Journal: every Win32 call the simulation served, in order -----------------------------------------

struct Call {
    std::string function;
    std::vector<std::optional<std::string>> strings;  // string arguments in parameter order; nullopt for NULL
    // The other arguments in parameter order: pointers as addresses, a MSG as its message and window.
    std::vector<uint64_t> numbers;
    uint64_t result = 0;  // the returned value (handles and pointers as addresses)
    // FindNextFileA adds the name it found to `strings`, wsprintfA the text it made.
};

const std::vector<Call>& Journal();
std::vector<Call> CallsTo(std::string_view function);
size_t CountCalls(std::string_view function);
// The calls to the named functions, in order, each as "Function" or "Function first-string-argument".
std::vector<std::string> Trace(std::initializer_list<std::string_view> functions);
void ClearJournal();

// ---- Fault injection --------------------------------------------------------------------------------------

// The nth call of `function` from now on (1 = the next one) fails with the function's failure result and
// no effect. Any function with a failure result can be named; naming another one throws.
void FailCall(std::string_view function, int nth = 1);
void FailEveryCall(std::string_view function);
// The nth WriteFile from now on writes at most `bytes` bytes and still reports success.
void ShortWrite(int nth, DWORD bytes);
// From now on only `bytes` more bytes of file content fit on the disk; a write beyond that writes what
// fits and fails.
void SetFreeDiskSpace(uint64_t bytes);

// ---- File system --------------------------------------------------------------------------------------------

enum class ListingOrder { Creation, ReverseCreation, Alphabetical };

constexpr FILETIME kDefaultFileTime = {0x69050000u, 0x01D5C036u};  // 2020-01-01 00:00 UTC

// Missing parent directories are created. Adding something that exists throws.
void AddDirectory(std::string_view path, DWORD attributes = 0);
void AddFile(std::string_view path, std::string_view content = {}, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE,
             FILETIME lastWriteTime = kDefaultFileTime);
// A directory link (junction): listed with FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, and
// a path that passes through it continues in `target`, which must be an existing directory.
void AddDirectoryLink(std::string_view path, std::string_view target);

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
std::optional<std::string> FileContent(std::string_view path);
DWORD Attributes(std::string_view path);  // as GetFileAttributesA, without journal or faults
FILETIME LastWriteTime(std::string_view path);
// Everything below `directory`, depth first in listing order, as relative paths; directories end in "\".
// A link is listed but not followed.
std::vector<std::string> Tree(std::string_view directory);

// Opens the file elsewhere with share mode 0, as another process would, until Release.
void HoldOpen(std::string_view path);
void Release(std::string_view path);
size_t OpenFileHandles();    // handles CreateFileA returned that are not closed yet
size_t OpenSearchHandles();  // FindFirstFileA handles not closed yet

void SetListingOrder(ListingOrder order);
void SetCurrentDirectory(std::string_view path);  // must be an existing directory
std::string CurrentDirectory();
void SetTempPath(std::string path);  // returned by GetTempPathA as it is (may be empty, too long, anything)
void SetNow(FILETIME now);           // the time stamped on files as they are created and written

// ---- System ---------------------------------------------------------------------------------------------------

void SetCodePage(UINT codePage);  // 932 (Shift-JIS) or 1252
void SetVersion(DWORD version);
// GetTickCount readings: first the explicit readings, if any, then start, start + step, ... modulo 2^32
// (continuing from the last explicit reading plus step).
void SetTicks(DWORD start, DWORD step);
void SetTickReadings(std::vector<DWORD> readings);

// ---- Start-up ------------------------------------------------------------------------------------------------

HINSTANCE ModuleHandle();   // what GetModuleHandleA(NULL) returns
HMODULE Kernel32Handle();   // what GetModuleHandleA("kernel32.dll") returns
void SetCommandLine(std::string commandLine);
void SetStartupInfo(DWORD flags, WORD showWindow);
void SetSetDefaultDllDirectoriesExported(bool exported);
std::optional<UINT> ExitCode();  // set by ExitProcess, which records and returns

// ---- Resources -------------------------------------------------------------------------------------------------

// Type and name as the Win32 calls take them: MAKEINTRESOURCEA ids or names (case-insensitive).
// `reportedSize` is what SizeofResource says; by default the number of bytes. The bytes are held in a
// block of exactly their size, so reading beyond them is caught by the address sanitizer.
void SetResource(LPCSTR type, LPCSTR name, std::vector<uint8_t> bytes, std::optional<DWORD> reportedSize = {});
void SetArchive(std::vector<uint8_t> bytes, std::optional<DWORD> reportedSize = {});  // RT_RCDATA "ARCDATA"
void RemoveResource(LPCSTR type, LPCSTR name);
void SetString(UINT id, std::string text);
void RemoveString(UINT id);
std::string String(UINT id);  // the text LoadStringA gives for `id` ("" if there is none)

// ---- Windows and messages -------------------------------------------------------------------------------------

void SetDesktopRect(RECT rect);
void SetDialogSize(LONG width, LONG height);  // the outer size of dialogs made from now on
void RemoveDialogTemplate(std::string_view name);

struct WindowState {
    RECT rect{};
    bool exists = false;  // created and not destroyed
    bool visible = false;
    bool visibleDuringInitDialog = false;
    RECT rectWhenShown{};  // where the window first appeared on screen
    std::string templateName;
};
std::vector<HWND> Dialogs();  // every dialog created, in order
std::optional<WindowState> Window(HWND window);
bool DialogOnScreen();  // some dialog exists and is visible

// Where a scripted message goes: to the latest dialog (resolved when it is retrieved), to the thread
// (a null window), or to an explicit window handle.
enum class Target { Dialog, Thread, Explicit };

struct ScriptedMessage {
    Target target = Target::Dialog;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    HWND window = nullptr;  // for Target::Explicit
    // Retrievable only once GetTickCount has been read this many times (since Reset).
    size_t availableAfterReadings = 0;
    // What IsDialogMessageA answers for it; by default TRUE for a message to that dialog while it exists.
    std::optional<bool> dialogHandles;
};
void QueueMessage(ScriptedMessage message);
size_t PendingMessages();

struct DialogProcCall {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    INT_PTR result;
};
const std::vector<DialogProcCall>& DialogProcCalls();

struct MessageBoxShown {
    HWND owner;
    std::string text;
    std::optional<std::string> caption;
    UINT type;
    bool dialogOnScreen;           // was a dialog up while the box was shown
    std::string currentDirectory;  // the process's current directory at that moment
};
const std::vector<MessageBoxShown>& MessageBoxes();

// ---- Processes --------------------------------------------------------------------------------------------------

// What a program does when it runs, which it does when the launcher first waits for it. Paths are
// relative to the program's current directory.
struct Program {
    DWORD exitCode = 0;
    bool failsToStart = false;  // CreateProcessA fails, as for a file that is not a program
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, std::string>> creates;  // name, content
    std::vector<std::string> childHoldsOpen;  // a child it started keeps these open after it has ended
    std::function<void()> alsoDoes;           // anything else, through this control API
};
// Programs are known by their file name (case-insensitive); a program file without a definition runs,
// does nothing and exits with 0.
void DefineProgram(std::string_view fileName, Program program);

struct ProcessRun {
    std::optional<std::string> applicationName;
    std::string commandLine;
    uint64_t processAttributes = 0;  // addresses, 0 for NULL
    uint64_t threadAttributes = 0;
    BOOL inheritHandles = FALSE;
    DWORD creationFlags = 0;
    uint64_t environment = 0;
    std::optional<std::string> currentDirectoryArgument;
    STARTUPINFOA startupInfo{};  // a copy of the record as the caller passed it
    std::string programPath;     // the program file that was started
    std::string currentDirectory;  // where it runs
    bool ended = false;
    std::map<std::string, std::optional<std::string>> filesRead;  // what each of its reads found
};
const std::vector<ProcessRun>& ProcessRuns();

}  // namespace sim

#endif
