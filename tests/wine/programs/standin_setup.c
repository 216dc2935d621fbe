// A stand-in for the installer that a bundle starts. It records what it finds (its current directory,
// command line, parent, the files around it and the windows on screen) in the file that the environment
// variable STANDIN_REPORT names, which lies outside the work directory, and then follows control.txt from
// its current directory, one command a line, its fields separated by blanks; a field in double quotes
// may hold blanks (a path below a TMPDIR such as "/var/tmp/作業 tmp"):
//   exit CODE                  end with this exit code (decimal or 0x hex, all 32 bits) instead of 0
//   sleep MS                   wait
//   signal PATH                create an empty file, to tell the test something happened
//   waitfor PATH               wait until the test creates PATH (bounded)
//   list                       list the files around it again (lines "again-dir" and "again-file")
//   hold FILE HOLDER GOFILE    open FILE with share mode 0 and leave it open in a child process HOLDER
//                              (holder.exe), which lives on after this program has ended, until GOFILE exists
#include "report_file.h"

#include <stdlib.h>
#include <tlhelp32.h>

enum { WAIT_FOR_TEST_MS = 120000 };

static Report Out;

static DWORD ParentProcessId(void)
{
    DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

static BOOL CALLBACK RecordWindow(HWND window, LPARAM unused)
{
    (void)unused;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    char className[256] = "";
    GetClassNameA(window, className, sizeof className);
    WCHAR caption[256] = L"";
    InternalGetWindowText(window, caption, 256);
    char utf8[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, caption, -1, utf8, sizeof utf8, NULL, NULL);
    char hex[2100];
    ReportLine(&Out, "window\t%lu\t%s\t%s", (unsigned long)owner, className, StringToHex(hex, utf8));
    return TRUE;
}

// CRC-32 (the zlib polynomial) of a file's content, so the test can tell that every byte arrived.
static unsigned long FileChecksum(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    unsigned long crc = 0xFFFFFFFFul;
    unsigned char buffer[65536];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            crc ^= buffer[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
        }
    }
    CloseHandle(file);
    return crc ^ 0xFFFFFFFFul;
}

// Lists everything below `directory` ("" is the current directory), names relative to it; a directory
// that is a link is listed but not entered.
static void RecordTree(const char* directory, const char* kind)
{
    char pattern[MAX_PATH + 8];
    snprintf(pattern, sizeof pattern, "%s%s*", directory, directory[0] ? "\\" : "");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (strcmp(found.cFileName, ".") == 0 || strcmp(found.cFileName, "..") == 0)
            continue;
        char path[MAX_PATH + 8];
        snprintf(path, sizeof path, "%s%s%s", directory, directory[0] ? "\\" : "", found.cFileName);
        char hex[2 * sizeof path + 1];
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ReportLine(&Out, "%sdir\t%s\t0x%lx", kind, StringToHex(hex, path), (unsigned long)found.dwFileAttributes);
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RecordTree(path, kind);
        } else {
            unsigned long long size = ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
            unsigned long long time = ((unsigned long long)found.ftLastWriteTime.dwHighDateTime << 32) |
                                      found.ftLastWriteTime.dwLowDateTime;
            ReportLine(&Out, "%sfile\t%s\t%llu\t%llu\t0x%lx\t%08lx", kind, StringToHex(hex, path), size, time,
                       (unsigned long)found.dwFileAttributes, FileChecksum(path));
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The holder is started in its own folder, so that only the held file (not a current directory) ties it
// to the work directory.
static void HoldFile(const char* name, const char* holder, const char* goFile)
{
    SECURITY_ATTRIBUTES inherit;
    inherit.nLength = sizeof inherit;
    inherit.lpSecurityDescriptor = NULL;
    inherit.bInheritHandle = TRUE;
    HANDLE file = CreateFileA(name, GENERIC_READ, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        ReportLine(&Out, "hold-failed\topen\t%lu", GetLastError());
        return;
    }
    char folder[MAX_PATH];
    lstrcpynA(folder, holder, MAX_PATH);
    char* lastSeparator = strrchr(folder, '\\');
    if (lastSeparator != NULL)
        *lastSeparator = 0;
    char commandLine[3 * MAX_PATH];
    snprintf(commandLine, sizeof commandLine, "\"%s\" \"%s\"", holder, goFile);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(holder, commandLine, NULL, NULL, TRUE, 0, NULL, folder, &startup, &process)) {
        ReportLine(&Out, "hold-failed\tstart\t%lu", GetLastError());
        return;
    }
    ReportLine(&Out, "held\t%lu", (unsigned long)process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(file);  // the child's inherited copy keeps the file open
}

// The next field of a control line: up to the next blank, or a whole "quoted" field without its quotes.
// Neither a blank nor a quote is ever the trail byte of a Shift-JIS character, so no lead-byte test is needed.
static char* NextField(char** at)
{
    char* field = *at;
    while (*field == ' ')
        ++field;
    if (*field == 0)
        return NULL;
    char end = ' ';
    if (*field == '"') {
        end = '"';
        ++field;
    }
    char* stop = field;
    while (*stop != 0 && *stop != end)
        ++stop;
    *at = *stop != 0 ? stop + 1 : stop;
    *stop = 0;
    return field;
}

static UINT FollowControlFile(void)
{
    static char control[16384];
    if (ReadSmallFile("control.txt", control, sizeof control) < 0) {
        ReportLine(&Out, "control\tmissing");
        return 0;
    }
    UINT exitCode = 0;
    char* next = NULL;
    for (char* line = strtok_r(control, "\r\n", &next); line != NULL; line = strtok_r(NULL, "\r\n", &next)) {
        char hex[2 * sizeof control + 1];
        ReportLine(&Out, "do\t%s\t%lu", StringToHex(hex, line), GetTickCount());
        char* fields = line;
        char* command = NextField(&fields);
        char* first = NextField(&fields);
        char* second = NextField(&fields);
        char* third = NextField(&fields);
        if (command == NULL)
            continue;
        if (strcmp(command, "exit") == 0 && first)
            exitCode = (UINT)strtoul(first, NULL, 0);
        else if (strcmp(command, "sleep") == 0 && first)
            Sleep((DWORD)strtoul(first, NULL, 0));
        else if (strcmp(command, "signal") == 0 && first)
            TouchFile(first);
        else if (strcmp(command, "waitfor") == 0 && first)
            ReportLine(&Out, "waited\t%s", WaitForFile(first, WAIT_FOR_TEST_MS) ? "go" : "timeout");
        else if (strcmp(command, "list") == 0)
            RecordTree("", "again-");
        else if (strcmp(command, "hold") == 0 && third)
            HoldFile(first, second, third);
        else
            ReportLine(&Out, "unknown-command\t%s", command);
    }
    return exitCode;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    (void)instance, (void)previous, (void)tail, (void)show;
    DWORD startTick = GetTickCount();
    // Wine 8's GetEnvironmentVariableA cuts the value at its length in UTF-16 units, one byte short for
    // each double-byte character; the wide call and our own conversion keep the whole path.
    WCHAR wideReportPath[MAX_PATH];
    char reportPath[2 * MAX_PATH];
    DWORD wideLength = GetEnvironmentVariableW(L"STANDIN_REPORT", wideReportPath, MAX_PATH);
    if (wideLength == 0 || wideLength >= MAX_PATH ||
        WideCharToMultiByte(CP_ACP, 0, wideReportPath, -1, reportPath, sizeof reportPath, NULL, NULL) == 0 ||
        !ReportOpen(&Out, reportPath))
        return 97;  // nowhere to report: the test sees no report and fails

    char hex[4 * MAX_PATH + 1];
    char text[MAX_PATH];
    ReportLine(&Out, "start\t%lu", (unsigned long)startTick);
    ReportLine(&Out, "pid\t%lu", (unsigned long)GetCurrentProcessId());
    ReportLine(&Out, "parent\t%lu", (unsigned long)ParentProcessId());
    ReportLine(&Out, "cmdline\t%s", StringToHex(hex, GetCommandLineA()));
    GetCurrentDirectoryA(sizeof text, text);
    ReportLine(&Out, "cwd\t%s", StringToHex(hex, text));
    GetModuleFileNameA(NULL, text, sizeof text);
    ReportLine(&Out, "exe\t%s", StringToHex(hex, text));
    ReportLine(&Out, "acp\t%u", GetACP());
    ReportLine(&Out, "version\t0x%08lx", (unsigned long)GetVersion());
    EnumWindows(RecordWindow, 0);
    RecordTree("", "");

    UINT exitCode = FollowControlFile();
    ReportLine(&Out, "exit\t0x%08lx\t%lu", (unsigned long)exitCode, GetTickCount());
    ReportClose(&Out);
    return (int)exitCode;
}
