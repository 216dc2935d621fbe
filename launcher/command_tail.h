#ifndef LAUNCHER_COMMAND_TAIL_H
#define LAUNCHER_COMMAND_TAIL_H

#include "platform/platform.h"

// The part of the process command line behind the program's name and the blanks and control bytes that
// follow it. Points into commandLine; nothing is copied or trimmed.
LPSTR DeriveCommandTail(LPSTR commandLine);

#endif
