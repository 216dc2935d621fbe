// Watches the top-level windows of one process and writes what it sees, one event a line:
//   window TICK HWND CLASS STYLE EXSTYLE LEFT TOP RIGHT BOTTOM VISIBLE CAPTION   first sight and each change
//   child HWND CLASS ID STYLE TEXT                                             the window's children then
//   box TICK HWND TEXT                                                         a message box came up
//   press TICK HWND                                                            OK was pressed on it
//   gone TICK HWND                                                             the window was destroyed
//   frozen TICK / thawed TICK                                                  see --hold-progress
//   end TICK                                                                   the process has ended
// Texts are UTF-8 in hex. Every message box is answered with OK, so no run waits for a person.
//   probe.exe PID TID LOGFILE [--hold-box READY GO] [--hold-progress READY GO]
// --hold-box: before pressing OK on the first box, create READY and wait for GO (for a screenshot).
// --hold-progress: once the first window without buttons has been visible long enough to be painted,
// suspend the watched thread, create READY, wait for GO, resume.
#include "report_file.h"

#include <stdlib.h>

enum {
    MAX_WINDOWS = 64,
    POLL_MS = 2,
    PAINTED_AFTER_MS = 150,  // well inside the launcher's first 300 ms pump, which paints the window
    HOLD_AT_MOST_MS = 60000,
    BOX_TEXT_SIZE = 1024
};

typedef struct {
    HWND handle;
    BOOL gone;
    BOOL visible;
    RECT rect;
    LONG style;
    char caption[1024];
    BOOL answered;
} Watched;

static Report Out;
static DWORD WatchedProcess;
static Watched Windows[MAX_WINDOWS];
static int WindowCount;
static HWND Found[MAX_WINDOWS];
static int FoundCount;

static const char* HoldBoxReady;
static const char* HoldBoxGo;
static const char* HoldProgressReady;
static const char* HoldProgressGo;

static void TextOf(HWND window, char* utf8, int size)
{
    WCHAR text[512] = L"";
    // Reads the text the system keeps, without sending a message: the watched thread may be busy.
    InternalGetWindowText(window, text, 512);
    utf8[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, size, NULL, NULL);
}

static BOOL CALLBACK CollectWindow(HWND window, LPARAM unused)
{
    (void)unused;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == WatchedProcess && FoundCount < MAX_WINDOWS)
        Found[FoundCount++] = window;
    return TRUE;
}

typedef struct {
    HWND button;
    int buttons;
} Children;

static BOOL CALLBACK RecordChild(HWND child, LPARAM context)
{
    Children* children = (Children*)context;
    char className[256] = "";
    GetClassNameA(child, className, sizeof className);
    char text[1024];
    TextOf(child, text, sizeof text);
    char hex[2100];
    int id = GetDlgCtrlID(child);
    ReportLine(&Out, "child\t%p\t%s\t%d\t0x%08lx\t%s", (void*)GetParent(child), className, id,
               (unsigned long)GetWindowLongA(child, GWL_STYLE), StringToHex(hex, text));
    if (lstrcmpiA(className, "Button") == 0) {
        children->buttons++;
        if (id == IDOK || children->button == NULL)
            children->button = child;
    }
    return TRUE;
}

static BOOL CALLBACK FindBoxText(HWND child, LPARAM context)
{
    char className[256] = "";
    GetClassNameA(child, className, sizeof className);
    char text[1024];
    TextOf(child, text, sizeof text);
    // Several statics (icon, text) are joined with line ends; the box's own text may span lines too.
    if (lstrcmpiA(className, "Static") == 0 && text[0] != 0) {
        char* all = (char*)context;
        size_t used = strlen(all);
        snprintf(all + used, BOX_TEXT_SIZE - used, "%s%s", used ? "\n" : "", text);
    }
    return TRUE;
}

static void Hold(const char* ready, const char* go)
{
    TouchFile(ready);
    WaitForFile(go, HOLD_AT_MOST_MS);
}

static void FreezeProgress(Watched* watched, DWORD firstVisibleTick, DWORD thread)
{
    while (GetTickCount() - firstVisibleTick < PAINTED_AFTER_MS)
        Sleep(POLL_MS);
    HANDLE handle = OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread);
    if (handle == NULL || SuspendThread(handle) == (DWORD)-1) {
        ReportLine(&Out, "freeze-failed\t%lu", GetLastError());
        return;
    }
    ReportLine(&Out, "frozen\t%lu\t%p", GetTickCount(), (void*)watched->handle);
    Hold(HoldProgressReady, HoldProgressGo);
    ResumeThread(handle);
    CloseHandle(handle);
    ReportLine(&Out, "thawed\t%lu", GetTickCount());
}

static void Observe(HWND window, DWORD thread)
{
    Watched* watched = NULL;
    for (int i = 0; i < WindowCount; ++i)
        if (Windows[i].handle == window && !Windows[i].gone)
            watched = &Windows[i];
    if (watched == NULL) {
        if (WindowCount == MAX_WINDOWS)
            return;
        watched = &Windows[WindowCount++];
        memset(watched, 0, sizeof *watched);
        watched->handle = window;
        watched->rect.left = -99999;  // forces the first record
    }

    // A window that is being destroyed answers no more; the sweep after it notes it gone.
    RECT rect;
    char className[256] = "";
    if (!GetWindowRect(window, &rect) || GetClassNameA(window, className, sizeof className) == 0)
        return;
    BOOL visible = IsWindowVisible(window);
    LONG style = GetWindowLongA(window, GWL_STYLE);
    char caption[1024];
    TextOf(window, caption, sizeof caption);
    BOOL changed = visible != watched->visible || !EqualRect(&rect, &watched->rect) || style != watched->style ||
                   strcmp(caption, watched->caption) != 0;
    if (!changed)
        return;
    BOOL becameVisible = visible && !watched->visible;
    watched->visible = visible;
    watched->rect = rect;
    watched->style = style;
    lstrcpynA(watched->caption, caption, sizeof watched->caption);

    DWORD tick = GetTickCount();
    char hex[2100];
    ReportLine(&Out, "window\t%lu\t%p\t%s\t0x%08lx\t0x%08lx\t%ld\t%ld\t%ld\t%ld\t%d\t%s", (unsigned long)tick,
               (void*)window, className, (unsigned long)style, (unsigned long)GetWindowLongA(window, GWL_EXSTYLE),
               rect.left, rect.top, rect.right, rect.bottom, visible ? 1 : 0, StringToHex(hex, caption));
    Children children = {NULL, 0};
    EnumChildWindows(window, RecordChild, (LPARAM)&children);

    if (!becameVisible)
        return;
    if (children.buttons > 0 && !watched->answered) {
        char text[BOX_TEXT_SIZE] = "";
        EnumChildWindows(window, FindBoxText, (LPARAM)text);
        ReportLine(&Out, "box\t%lu\t%p\t%s", (unsigned long)GetTickCount(), (void*)window, StringToHex(hex, text));
        if (HoldBoxReady != NULL) {
            Hold(HoldBoxReady, HoldBoxGo);
            HoldBoxReady = NULL;
        }
        watched->answered = TRUE;
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(children.button), BN_CLICKED),
                     (LPARAM)children.button);
        ReportLine(&Out, "press\t%lu\t%p", (unsigned long)GetTickCount(), (void*)window);
    } else if (children.buttons == 0 && HoldProgressReady != NULL) {
        FreezeProgress(watched, tick, thread);
        HoldProgressReady = NULL;
    }
}

static void Sweep(DWORD thread)
{
    FoundCount = 0;
    EnumWindows(CollectWindow, 0);
    for (int i = 0; i < FoundCount; ++i)
        Observe(Found[i], thread);
    for (int i = 0; i < WindowCount; ++i) {
        if (!Windows[i].gone && !IsWindow(Windows[i].handle)) {
            Windows[i].gone = TRUE;
            ReportLine(&Out, "gone\t%lu\t%p", (unsigned long)GetTickCount(), (void*)Windows[i].handle);
        }
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show)
{
    (void)instance, (void)previous, (void)tail, (void)show;
    if (__argc < 4)
        return 2;
    WatchedProcess = strtoul(__argv[1], NULL, 0);
    DWORD thread = strtoul(__argv[2], NULL, 0);
    if ((__argc - 4) % 3 != 0)
        return 2;
    for (int i = 4; i + 2 < __argc; i += 3) {
        if (strcmp(__argv[i], "--hold-box") == 0) {
            HoldBoxReady = __argv[i + 1];
            HoldBoxGo = __argv[i + 2];
        } else if (strcmp(__argv[i], "--hold-progress") == 0) {
            HoldProgressReady = __argv[i + 1];
            HoldProgressGo = __argv[i + 2];
        } else {
            return 2;
        }
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, WatchedProcess);
    if (process == NULL || !ReportOpen(&Out, __argv[3]))
        return 3;

    // The starter keeps the watched process suspended until this event says the probe is watching.
    char eventName[64];
    snprintf(eventName, sizeof eventName, "sps-probe-ready-%lu", (unsigned long)WatchedProcess);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
    if (ready != NULL)
        SetEvent(ready);

    while (WaitForSingleObject(process, POLL_MS) == WAIT_TIMEOUT)
        Sweep(thread);
    Sweep(thread);
    ReportLine(&Out, "end\t%lu", (unsigned long)GetTickCount());
    ReportClose(&Out);
    return 0;
}
