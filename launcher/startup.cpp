#include "launcher/startup.h"

#include "launcher/command_tail.h"
#include "launcher/run.h"

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD directoryFlags);

// DLLs that the system loads for us later (by USER32 among others) would otherwise be searched for in the
// launcher's own folder first, which for a download is a folder anyone can drop files into. Systems before
// Windows 7 with KB2533623 lack the call, and there nothing is done.
static void RestrictDllSearchToSystem(void)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return;
    SetDefaultDllDirectoriesFunction restrict =
        (SetDefaultDllDirectoriesFunction)(void*)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (restrict == NULL)
        return;
    restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);  // on failure the old search order stays; nothing else to do
}

static int ShowCommandFromStartupInfo(void)
{
    STARTUPINFOA startup;
    startup.dwFlags = 0;
    GetStartupInfoA(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
}

extern "C" void WINAPI LauncherStartup(void)
{
    RestrictDllSearchToSystem();
    LPSTR commandTail = DeriveCommandTail(GetCommandLineA());
    int result = WinMain(GetModuleHandleA(NULL), NULL, commandTail, ShowCommandFromStartupInfo());
    ExitProcess((UINT)result);
}
