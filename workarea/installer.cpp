#include "workarea/installer.h"

enum {
    INSTALLER_CREATION_FLAGS = CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS,
    INPUT_IDLE_WAIT_MS = 10,
    EXIT_CODE_UNKNOWN = 1
};

BOOL LaunchInstaller(DWORD* exitCode)
{
    // Nothing is asked for the installer's window or handles: every field but the size stays zero.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;

    // CreateProcessA may write into the command line, so it gets a buffer of its own. The ".\" makes the
    // installer the one just unpacked into the current directory, never one found along the search path.
    char commandLine[] = ".\\setup.exe";
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, INSTALLER_CREATION_FLAGS, NULL, NULL, &startup,
                        &process))
        return FALSE;

    // Neither wait can fail in a way that changes what comes next: the clean-up after the installer.
    WaitForInputIdle(process.hProcess, INPUT_IDLE_WAIT_MS);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (!GetExitCodeProcess(process.hProcess, exitCode))
        *exitCode = EXIT_CODE_UNKNOWN;
    // The handles are left open: the process ends right after the clean-up, which closes them.
    return TRUE;
}
