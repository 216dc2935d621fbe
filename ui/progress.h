#ifndef UI_PROGRESS_H
#define UI_PROGRESS_H

#include "platform/platform.h"

// The progress window, or null while there is none. Written by the run sequence (set from the creation
// call, cleared right after the window is destroyed); read by DrainMessageQueue for each message.
extern HWND ProgressWindow;

// Dialog procedure of IDD_EXTRACT: centres the window as it is created and leaves everything else to the
// system, so neither Enter, Esc nor a close request ends it.
INT_PTR CALLBACK ProgressDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the window to the centre of the desktop, keeping its size.
void CenterOnDesktop(HWND window);

// Handles every message waiting for this thread, then returns; never blocks.
void DrainMessageQueue(void);

// Keeps draining the queue until `period` milliseconds have passed since the call.
void PumpForMilliseconds(DWORD period);

#endif
