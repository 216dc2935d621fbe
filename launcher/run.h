#ifndef LAUNCHER_RUN_H
#define LAUNCHER_RUN_H

#include "platform/platform.h"

// The launcher's instance handle: written first thing by WinMain, read by ShowErrorMessage.
extern HINSTANCE Instance;

// The whole run. An empty command tail unpacks into a fresh work directory and runs setup.exe from it;
// any other tail names the directory to unpack into. The result becomes the process exit code.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandTail, int showCommand);

// Shows the string-table message `id` in an error box and returns when the user has closed it.
void ShowErrorMessage(int id);

#endif
