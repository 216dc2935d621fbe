#include "launcher/run.h"

#include "archive/extract.h"
#include "launcher/exit_codes.h"
#include "launcher/messages.h"
#include "ui/progress.h"
#include "workarea/installer.h"
#include "workarea/work_directory.h"

enum {
    MESSAGE_BUFFER_SIZE = 256,      // the longest message is 70 bytes in Shift-JIS
    PUMP_AFTER_CREATE_MS = 300,     // lets the window paint before unpacking blocks the thread
    PUMP_AFTER_DESTROY_MS = 100     // lets the window's removal reach the screen
};

HINSTANCE Instance;

// Reused by every message box; written and read only by ShowErrorMessage.
static char MessageBuffer[MESSAGE_BUFFER_SIZE];

void ShowErrorMessage(int id)
{
    LoadStringA(Instance, (UINT)id, MessageBuffer, MESSAGE_BUFFER_SIZE);  // an unknown id leaves an empty text
    MessageBoxA(NULL, MessageBuffer, NULL, MB_ICONERROR);                 // only OK can be pressed
}

// Win32s reports bit 31 with a major version below 4; Windows 95 and its successors report 4 with bit 31,
// and the NT family never sets it.
static BOOL IsSystemSupported(void)
{
    DWORD version = GetVersion();
    BYTE majorVersion = (BYTE)(version & 0xFF);
    return (version & 0x80000000u) == 0 || majorVersion >= 4;
}

static BOOL LockArchive(const void** archive, DWORD* archiveSize)
{
    HRSRC found = FindResourceA(NULL, "ARCDATA", RT_RCDATA);
    if (found == NULL)
        return FALSE;
    HGLOBAL loaded = LoadResource(NULL, found);
    if (loaded == NULL)
        return FALSE;
    *archive = LockResource(loaded);
    if (*archive == NULL)
        return FALSE;
    *archiveSize = SizeofResource(Instance, found);
    return TRUE;
}

static void CloseProgressWindow(void)
{
    DestroyWindow(ProgressWindow);  // fails harmlessly when the window was never created
    ProgressWindow = NULL;
    PumpForMilliseconds(PUMP_AFTER_DESTROY_MS);
}

// The files stay where they were written, also when unpacking failed part way.
static int ExtractIntoTarget(LPSTR targetDirectory, const void* archive, DWORD archiveSize)
{
    if (!SetCurrentDirectoryA(targetDirectory))
        return EXIT_TARGET_UNUSABLE;
    int failed = ExtractArchive(archive, archiveSize, ANY_NAME_LENGTH);
    if (failed)
        ShowErrorMessage(IDS_NO_SPACE);  // while the progress window is still up
    CloseProgressWindow();
    return failed ? IDS_NO_SPACE : EXIT_SUCCEEDED;
}

// Whatever happens after the work directory exists, it is removed again.
static int ExtractAndInstall(const void* archive, DWORD archiveSize)
{
    if (!EnterWorkDirectory()) {
        ShowErrorMessage(IDS_TEMP_DIR_FAILED);
        return IDS_TEMP_DIR_FAILED;
    }
    int failed = ExtractArchive(archive, archiveSize, RoomForNamesInWorkDirectory());
    CloseProgressWindow();

    int result;
    DWORD installerExitCode;
    if (failed) {
        ShowErrorMessage(IDS_TEMP_NO_SPACE);
        result = IDS_TEMP_NO_SPACE;
    } else if (LaunchInstaller(&installerExitCode)) {
        result = (int)installerExitCode;
    } else {
        result = EXIT_INSTALLER_NOT_STARTED;
    }
    LeaveWorkDirectory();
    return result;
}

extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int)
{
    Instance = instance;
    if (!IsSystemSupported()) {
        ShowErrorMessage(IDS_OS_UNSUPPORTED);
        return IDS_OS_UNSUPPORTED;
    }

    // A window that cannot be made is no reason to stop: the run goes on without one.
    ProgressWindow = CreateDialogParamA(Instance, "IDD_EXTRACT", NULL, ProgressDialogProc, 0);
    PumpForMilliseconds(PUMP_AFTER_CREATE_MS);

    const void* archive;
    DWORD archiveSize;
    if (!LockArchive(&archive, &archiveSize)) {
        ShowErrorMessage(IDS_NO_ARCHIVE);
        return IDS_NO_ARCHIVE;
    }

    if (commandTail[0] != 0)
        return ExtractIntoTarget(commandTail, archive, archiveSize);
    return ExtractAndInstall(archive, archiveSize);
}
