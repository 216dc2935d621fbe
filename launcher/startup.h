#ifndef LAUNCHER_STARTUP_H
#define LAUNCHER_STARTUP_H

#include "platform/platform.h"

// The process entry point: there is no C runtime, so this derives the command tail, calls WinMain and
// ends the process with its result.
extern "C" void WINAPI LauncherStartup(void);

#endif
