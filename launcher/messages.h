// String table ids of the launcher's error messages (resources/launcher.rc holds the texts). An error that
// shows one of these messages also ends the process with its id as the exit code.
#ifndef LAUNCHER_MESSAGES_H
#define LAUNCHER_MESSAGES_H

#define IDS_OS_UNSUPPORTED 100   // the running system is Win32s
#define IDS_TEMP_NO_SPACE 101    // unpacking into the work directory failed
#define IDS_NO_SPACE 102         // unpacking into the target directory failed
#define IDS_TEMP_DIR_FAILED 103  // no work directory could be created or entered
#define IDS_NO_ARCHIVE 104       // the ARCDATA resource is missing or unreadable

#endif
