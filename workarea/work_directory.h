#ifndef WORKAREA_WORK_DIRECTORY_H
#define WORKAREA_WORK_DIRECTORY_H

#include "platform/platform.h"

// Written by EnterWorkDirectory, read by LeaveWorkDirectory; nothing else touches them.
extern char SavedDirectory[MAX_PATH];  // the current directory before the work directory was entered
extern char TempPath[MAX_PATH];        // the system's temporary path, ending in a separator
extern char WorkDirectory[MAX_PATH];   // the work directory in use: TempPath, "SPS" and three digits

// Remembers the current directory, creates the first free SPS000 to SPS998 under the temporary path and
// makes it current. FALSE when none can be created (nothing was made), when the temporary path leaves no
// room for the names and the removal's search pattern, or when the new directory cannot be entered (it
// stays on disk, empty).
BOOL EnterWorkDirectory(void);

// The longest entry name whose full path below the work directory still fits MAX_PATH.
DWORD RoomForNamesInWorkDirectory(void);

// Makes the remembered directory current again, then removes the work directory tree.
void LeaveWorkDirectory(void);

// Appends a backslash unless the path is empty or already ends in a real separator (not the trail byte
// of a double-byte character). The buffer must have room for one more byte.
void EnsureTrailingBackslash(char* path);

// Removes what it can of a directory tree: every file but system files and files the system refuses to
// delete, then each directory that has become empty. An empty argument empties the current directory
// and keeps it. Links to directories elsewhere are removed as links, never followed.
void RemoveTree(const char* directory);

#endif
