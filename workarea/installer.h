#ifndef WORKAREA_INSTALLER_H
#define WORKAREA_INSTALLER_H

#include "platform/platform.h"

// Starts .\setup.exe from the current directory and waits until its process has ended. TRUE with the
// installer's exit code in *exitCode when it ran (1 if that code cannot be read); FALSE when it could
// not be started.
BOOL LaunchInstaller(DWORD* exitCode);

#endif
