#include "workarea/work_directory.h"

#include "common/dbcs_scan.h"
#include "common/name_room.h"

enum {
    WORK_NUMBER_COUNT = 999   // SPS000 to SPS998
};

static_assert(PATH_LIMIT == MAX_PATH, "the shared room rule counts in MAX_PATH");

char SavedDirectory[MAX_PATH];
char TempPath[MAX_PATH];
char WorkDirectory[MAX_PATH];

void EnsureTrailingBackslash(char* path)
{
    int length = lstrlenA(path);
    if (length == 0)
        return;
    if ((BYTE)path[length - 1] == '\\') {
        if (length == 1)
            return;
        DbcsScanState state = SCAN_ORDINARY;
        for (int i = 0; i < length; ++i)
            state = NextScanState(state, (BYTE)path[i]);
        if (state != SCAN_AFTER_TRAIL)
            return;  // the last byte is a real separator
    }
    path[length] = '\\';
    path[length + 1] = 0;
}

BOOL EnterWorkDirectory(void)
{
    // An unreadable current directory only means that it cannot be restored; an empty temporary path
    // means the current directory.
    GetCurrentDirectoryA(MAX_PATH, SavedDirectory);
    DWORD tempLength = GetTempPathA(MAX_PATH, TempPath);

    // The backslash, the work directory's name and the removal's search pattern must all fit, or the
    // directory could be created but never removed. A length of MAX_PATH or more is the size the path
    // would have needed: it did not fit at all.
    if (tempLength >= MAX_PATH || lstrlenA(TempPath) > MAX_PATH - 2)
        return FALSE;
    EnsureTrailingBackslash(TempPath);
    if (!TempPathHoldsWorkDirectory(lstrlenA(TempPath)))
        return FALSE;

    for (int number = 0; number < WORK_NUMBER_COUNT; ++number) {
        wsprintfA(WorkDirectory, "%sSPS%03d", TempPath, number);
        // Whatever the cause of a failure (a file or directory of that name, a missing or locked temporary
        // directory), the next number is tried; that a create succeeds is what makes the name ours.
        if (CreateDirectoryA(WorkDirectory, NULL))
            return SetCurrentDirectoryA(WorkDirectory) ? TRUE : FALSE;
    }
    return FALSE;
}

DWORD RoomForNamesInWorkDirectory(void)
{
    return (DWORD)RoomForNamesBelow(lstrlenA(WorkDirectory));
}

void LeaveWorkDirectory(void)
{
    // A directory cannot be removed while it is current, so step out first; if that fails, the removal
    // still takes what it can.
    SetCurrentDirectoryA(SavedDirectory);
    RemoveTree(WorkDirectory);
}

// Builds `directory` + "\" + `name` (just `name` for the current directory) into `path`, if it fits
// together with `reserve` more bytes.
static BOOL JoinPath(char* path, const char* directory, const char* name, int reserve)
{
    int directoryLength = lstrlenA(directory);
    int separatorLength = directoryLength > 0 ? 1 : 0;
    if (directoryLength + separatorLength + lstrlenA(name) + reserve >= MAX_PATH)
        return FALSE;
    lstrcpyA(path, directory);
    if (separatorLength)
        lstrcatA(path, "\\");
    lstrcatA(path, name);
    return TRUE;
}

void RemoveTree(const char* directory)
{
    char pattern[MAX_PATH];
    char child[MAX_PATH];
    WIN32_FIND_DATAA found;

    if (!JoinPath(pattern, directory, "*.*", 0))
        return;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;

    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (lstrcmpA(found.cFileName, ".") == 0 || lstrcmpA(found.cFileName, "..") == 0)
                continue;
            // A junction or directory link leads out of the tree: remove the link, never its target.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (JoinPath(child, directory, found.cFileName, 0))
                    RemoveDirectoryA(child);  // a link that will not go stays, with its parents
                continue;
            }
            // Too deep to search below: skipped, so it stays with its parents.
            if (JoinPath(child, directory, found.cFileName, SEARCH_SUFFIX_LENGTH))
                RemoveTree(child);
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) == 0) {
            // No attribute is cleared first: a read-only file, or one still open elsewhere, stays.
            if (JoinPath(child, directory, found.cFileName, 0))
                DeleteFileA(child);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);

    // Fails, harmlessly, while anything is left inside; the current directory itself is never removed.
    if (directory[0] != 0)
        RemoveDirectoryA(directory);
}
