// A DLL that stands in for a system DLL: copied under that DLL's name into a folder, it leaves a marker
// file beside itself in every process that loads it, "<its own path>.<process id>.loaded", holding the
// path of the program that loaded it. It exports nothing, so a program that really needed the DLL it
// replaces fails to start; the marker is written first, so the load is never missed.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char own[MAX_PATH] = "";
    char program[MAX_PATH] = "";
    GetModuleFileNameA(self, own, MAX_PATH);
    GetModuleFileNameA(NULL, program, MAX_PATH);

    char marker[MAX_PATH + 32];
    wsprintfA(marker, "%s.%lu.loaded", own, (unsigned long)GetCurrentProcessId());
    HANDLE file = CreateFileA(marker, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, program, (DWORD)lstrlenA(program), &written, NULL);
        CloseHandle(file);
    }
    char message[2 * MAX_PATH + 32];
    wsprintfA(message, "canary %s loaded by %s\n", own, program);
    OutputDebugStringA(message);
    return TRUE;
}
