/* The floor of unpacking under a given Windows: the per-file calls one unpacker makes, with its arguments and
   in its order, and nothing else (no window, no archive checks, no start-up of its own).

     replay.exe ours BUNDLE OFFSET TARGET    our launcher's calls, from the archive at OFFSET of BUNDLE
     replay.exe nsis BUNDLE OFFSET TARGET    NSIS's calls for the same files, reading them from BUNDLE

   The arguments are separated by single blanks and hold none themselves (the bench passes a drive letter
   made for its scratch folder). Exit 0 when every file was written, 1 at the first call that failed,
   2 for a command line it cannot use. */
#include <windows.h>

#define PIECE_SIZE (128u * 1024u)      /* the launcher's WriteFile piece */
#define NSIS_PIECE_SIZE (32u * 1024u)  /* NSIS's ReadFile and WriteFile size for stored data */

struct Entry {
    char name[MAX_PATH];
    DWORD attributes;
    DWORD size;
    FILETIME time;
    DWORD dataOffset; /* from the start of the archive */
};

static char Arguments[4][MAX_PATH];
static BYTE NsisBuffer[NSIS_PIECE_SIZE];
static WCHAR NsisFolder[MAX_PATH];  /* NSIS's output folder ($OUTDIR) as its last SetOutPath left it */

static DWORD ReadLe32(const BYTE* at)
{
    return at[0] | (DWORD)at[1] << 8 | (DWORD)at[2] << 16 | (DWORD)at[3] << 24;
}

/* The words after the program's own name, which may be quoted. */
static BOOL SplitCommandLine(void)
{
    const char* at = GetCommandLineA();
    if (*at == '"') {
        for (++at; *at != 0 && *at != '"'; ++at) {
        }
        if (*at == '"')
            ++at;
    } else {
        while (*at > ' ')
            ++at;
    }
    for (int word = 0; word < 4; ++word) {
        while (*at == ' ')
            ++at;
        int length = 0;
        while (*at > ' ') {
            if (length == MAX_PATH - 1)
                return FALSE;
            Arguments[word][length++] = *at++;
        }
        Arguments[word][length] = 0;
        if (length == 0)
            return FALSE;
    }
    return TRUE;
}

static DWORD Decimal(const char* text)
{
    DWORD value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + (DWORD)(*text - '0');
    return value;
}

/* The entry at `offset`; the bench made the archive, so it is not checked here. */
static DWORD ReadEntry(const BYTE* archive, DWORD offset, struct Entry* entry)
{
    DWORD nameLength = archive[offset] | (DWORD)archive[offset + 1] << 8;
    const BYTE* name = archive + offset + 2;
    for (DWORD i = 0; i < nameLength; ++i)
        entry->name[i] = (char)name[i];
    entry->name[nameLength] = 0;
    const BYTE* fixed = name + nameLength;
    entry->attributes = ReadLe32(fixed);
    entry->size = ReadLe32(fixed + 4);
    entry->time.dwLowDateTime = ReadLe32(fixed + 8);
    entry->time.dwHighDateTime = ReadLe32(fixed + 12);
    entry->dataOffset = offset + 18 + nameLength;
    return 18 + nameLength + entry->size;
}

/* The launcher: every folder the name passes through looked up and made when missing, then the file
   created, written in pieces straight from the mapped archive, stamped, closed, and given its attributes. */
static BOOL ReplayOurs(const BYTE* archive, const struct Entry* entry)
{
    char prefix[MAX_PATH];
    for (int i = 0; entry->name[i] != 0; ++i) {
        if (entry->name[i] == '\\' && i > 0) {
            prefix[i] = 0;
            if (GetFileAttributesA(prefix) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(prefix, NULL))
                return FALSE;
        }
        prefix[i] = entry->name[i];
    }
    HANDLE file = CreateFileA(entry->name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    const BYTE* data = archive + entry->dataOffset;
    DWORD done = 0;
    do {
        DWORD piece = entry->size - done < PIECE_SIZE ? entry->size - done : PIECE_SIZE;
        DWORD written = 0;
        WriteFile(file, data + done, piece, &written, NULL);
        if (written != piece)
            return FALSE;
        done += piece;
    } while (done < entry->size);
    SetFileTime(file, NULL, NULL, &entry->time);
    CloseHandle(file);
    return SetFileAttributesA(entry->name, entry->attributes);
}

/* NSIS's SetOutPath, as Wine's relay trace of a Debian makensis bundle shows it: every folder of the path
   below its root made, or when that fails, looked up; then entered. */
static BOOL NsisSetOutPath(const WCHAR* path)
{
    WCHAR prefix[MAX_PATH];
    int i = 0;
    while (path[i] != 0 && path[i] != '\\')  /* the root, "X:\", is never made */
        prefix[i] = path[i], ++i;
    prefix[i] = path[i];
    if (path[i] != 0)
        ++i;
    for (;; ++i) {
        if (path[i] == '\\' || path[i] == 0) {
            prefix[i] = 0;
            if (!CreateDirectoryW(prefix, NULL)) {
                GetLastError();
                DWORD attributes = GetFileAttributesW(prefix);
                if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                    return FALSE;
            }
            if (path[i] == 0)
                break;
        }
        prefix[i] = path[i];
    }
    lstrcpyW(NsisFolder, path);
    return SetCurrentDirectoryW(path);
}

/* NSIS's File for one file: its output folder set when it changes (makensis emits one SetOutPath per
   folder), the full name looked up twice, the file created, its data read from the installer at its offset
   (a length word, then 32 KiB at a time through one buffer) and written, stamped and closed. NSIS keeps its
   strings in UTF-16; turning the archive's name into UTF-16 is the replay's, not one of NSIS's calls. */
static BOOL ReplayNsis(HANDLE bundle, DWORD archiveOffset, const WCHAR* target, const struct Entry* entry)
{
    WCHAR name[MAX_PATH];
    WCHAR folder[MAX_PATH];
    int length = lstrlenW(target);
    lstrcpyW(name, target);
    name[length++] = '\\';
    if (MultiByteToWideChar(CP_ACP, 0, entry->name, -1, name + length, MAX_PATH - length) == 0)
        return FALSE;
    int last = 0;
    for (int i = 0; name[i] != 0; ++i)
        if (name[i] == '\\')
            last = i;
    lstrcpynW(folder, name, last + 1);
    if (lstrcmpW(folder, NsisFolder) != 0 && !NsisSetOutPath(folder))
        return FALSE;

    GetFileAttributesW(name);
    GetFileAttributesW(name);
    HANDLE file = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD got = 0;
    SetFilePointer(bundle, (LONG)(archiveOffset + entry->dataOffset - 4), NULL, FILE_BEGIN);
    ReadFile(bundle, NsisBuffer, 4, &got, NULL);
    for (DWORD left = entry->size; left > 0; left -= got) {
        DWORD piece = left < NSIS_PIECE_SIZE ? left : NSIS_PIECE_SIZE;
        DWORD written = 0;
        if (!ReadFile(bundle, NsisBuffer, piece, &got, NULL) || got != piece)
            return FALSE;
        if (!WriteFile(file, NsisBuffer, piece, &written, NULL) || written != piece)
            return FALSE;
    }
    SetFileTime(file, &entry->time, NULL, &entry->time);
    CloseHandle(file);
    return TRUE;
}

static int Replay(void)
{
    if (!SplitCommandLine())
        return 2;
    BOOL nsis = lstrcmpA(Arguments[0], "nsis") == 0;
    if (!nsis && lstrcmpA(Arguments[0], "ours") != 0)
        return 2;
    HANDLE bundle = CreateFileA(Arguments[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (bundle == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE mapping = CreateFileMappingA(bundle, NULL, PAGE_READONLY, 0, 0, NULL);
    const BYTE* view = mapping ? (const BYTE*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : NULL;
    if (view == NULL)
        return 1;
    WCHAR target[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, Arguments[3], -1, target, MAX_PATH) == 0)
        return 2;
    /* Where each unpacker stands when its first file comes: ours in the target, NSIS where it started. */
    if (!nsis && !SetCurrentDirectoryA(Arguments[3]))
        return 1;
    DWORD archiveOffset = Decimal(Arguments[2]);
    const BYTE* archive = view + archiveOffset;
    DWORD total = ReadLe32(archive);
    struct Entry entry;
    for (DWORD offset = 4, length; offset < total; offset += length) {
        length = ReadEntry(archive, offset, &entry);
        if (!(nsis ? ReplayNsis(bundle, archiveOffset, target, &entry) : ReplayOurs(archive, &entry)))
            return 1;
    }
    return 0;
}

void WINAPI Start(void)
{
    ExitProcess((UINT)Replay());
}
