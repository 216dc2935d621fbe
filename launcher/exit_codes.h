// Exit codes of the runs that fail without a message box. A failure with a message box exits with the
// message's id (100 to 104); a run that started the installer exits with the installer's own code.
#ifndef LAUNCHER_EXIT_CODES_H
#define LAUNCHER_EXIT_CODES_H

#define EXIT_SUCCEEDED 0
#define EXIT_INSTALLER_NOT_STARTED 2
#define EXIT_TARGET_UNUSABLE 3

#endif
