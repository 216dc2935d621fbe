// The control case of the DLL planting check: a program that loads DLLs by their bare names, as system
// code does on a program's behalf, and reports where each came from. Placed in a folder of canaries, it
// shows whether this system takes a DLL from the program's own folder at all.
//   dll_control.exe REPORT plain|restricted NAME...
// "restricted" first makes the launcher's start-up call: SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32),
// looked up in kernel32 at run time. REPORT receives lines "restrict<TAB>called|absent|failed" and, for
// each NAME, "dll<TAB>NAME<TAB>path it was loaded from" or "dll<TAB>NAME<TAB>-<TAB>error code".
#include <windows.h>
#include <stdio.h>
#include <string.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

static void WriteLine(HANDLE report, const char* line)
{
    DWORD written;
    WriteFile(report, line, (DWORD)strlen(line), &written, NULL);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    (void)instance, (void)previous, (void)tail, (void)show;
    if (__argc < 3)
        return 2;
    HANDLE report = CreateFileA(__argv[1], GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (report == INVALID_HANDLE_VALUE)
        return 3;
    char line[2 * MAX_PATH + 64];

    if (strcmp(__argv[2], "restricted") == 0) {
        SetDefaultDllDirectoriesFunction restrictSearch = (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
        const char* outcome = restrictSearch == NULL ? "absent"
                              : restrictSearch(LOAD_LIBRARY_SEARCH_SYSTEM32) ? "called" : "failed";
        snprintf(line, sizeof line, "restrict\t%s\n", outcome);
        WriteLine(report, line);
    }
    for (int i = 3; i < __argc; ++i) {
        HMODULE module = LoadLibraryA(__argv[i]);
        char path[MAX_PATH] = "";
        if (module != NULL && GetModuleFileNameA(module, path, MAX_PATH) > 0)
            snprintf(line, sizeof line, "dll\t%s\t%s\n", __argv[i], path);
        else
            snprintf(line, sizeof line, "dll\t%s\t-\t%lu\n", __argv[i], (unsigned long)GetLastError());
        WriteLine(report, line);
    }
    CloseHandle(report);
    return 0;
}
