#include "ui/progress.h"

HWND ProgressWindow;

INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // Runs inside the creation call, before the template's visible style shows the window, so the
        // window never appears at the template's position (0, 0).
        CenterOnDesktop(window);
        return TRUE;
    }
    return FALSE;
}

void CenterOnDesktop(HWND window)
{
    RECT windowRect;
    RECT desktopRect;
    GetWindowRect(window, &windowRect);
    GetWindowRect(GetDesktopWindow(), &desktopRect);

    LONG width = windowRect.right - windowRect.left;
    LONG height = windowRect.bottom - windowRect.top;
    LONG desktopWidth = desktopRect.right - desktopRect.left;
    LONG desktopHeight = desktopRect.bottom - desktopRect.top;

    // Each size is halved on its own (truncating toward zero), not their difference: a 371-pixel window
    // on a 1024-pixel desktop goes to 512 - 185 = 327.
    int x = desktopWidth / 2 - width / 2;
    int y = desktopHeight / 2 - height / 2;
    MoveWindow(window, x, y, width, height, FALSE);  // not yet shown, so nothing to repaint
}

void DrainMessageQueue(void)
{
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        // Read afresh for every message: the window may be gone by the next one.
        if (ProgressWindow != NULL && IsDialogMessageA(ProgressWindow, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void PumpForMilliseconds(DWORD period)
{
    DWORD start = GetTickCount();
    // Unsigned difference: a wrap of the tick count neither shortens nor stretches the wait.
    while (GetTickCount() - start < period)
        DrainMessageQueue();
}
