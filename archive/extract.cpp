#include "archive/extract.h"

#include "common/archive_layout.h"
#include "common/little_endian.h"
#include "common/dbcs_scan.h"
#include "common/name_room.h"

enum {
    EXTRACT_OK = 0,
    EXTRACT_FAILED = 1
};

// One entry as read from the archive, with its name copied out so that it can be zero-terminated.
struct Entry {
    char name[MAX_PATH];
    DWORD attributes;
    DWORD dataSize;
    FILETIME lastWriteTime;
    const BYTE* data;
    DWORD length;  // of the whole entry, to reach the next one
};

// Reads the entry at `offset` if it lies wholly inside the archive and its name is usable as a path
// string. Every bound is tested as "what is left", so no sum can wrap around.
static BOOL ReadEntry(const BYTE* archive, DWORD totalLength, DWORD offset, Entry* entry)
{
    DWORD left = totalLength - offset;
    if (left < ENTRY_NAME_OFFSET)
        return FALSE;
    DWORD nameLength = ReadLe16(archive + offset);
    if (nameLength < 1 || nameLength > ENTRY_NAME_MAX)
        return FALSE;
    left -= ENTRY_NAME_OFFSET;
    if (left < nameLength + ENTRY_FIXED_SIZE)
        return FALSE;
    left -= nameLength + ENTRY_FIXED_SIZE;

    const BYTE* name = archive + offset + ENTRY_NAME_OFFSET;
    for (DWORD i = 0; i < nameLength; ++i) {
        if (name[i] == 0)
            return FALSE;
        entry->name[i] = (char)name[i];
    }
    entry->name[nameLength] = 0;

    const BYTE* fixed = name + nameLength;
    entry->attributes = ReadLe32(fixed + FIXED_ATTRIBUTES_OFFSET);
    entry->dataSize = ReadLe32(fixed + FIXED_DATA_SIZE_OFFSET);
    entry->lastWriteTime.dwLowDateTime = ReadLe32(fixed + FIXED_TIME_LOW_OFFSET);
    entry->lastWriteTime.dwHighDateTime = ReadLe32(fixed + FIXED_TIME_HIGH_OFFSET);
    if (left < entry->dataSize)
        return FALSE;
    entry->data = fixed + ENTRY_FIXED_SIZE;
    entry->length = ENTRY_OVERHEAD + nameLength + entry->dataSize;
    return TRUE;
}

// Where the name's last separator stands, 0 if it has none. The directory it ends is the longest the name
// passes through, so it alone decides whether all of them fit.
static int DeepestSeparatorOf(const char* name)
{
    int deepest = 0;
    DbcsScanState state = SCAN_ORDINARY;
    for (int i = 0; name[i] != 0; ++i) {
        BYTE byte = (BYTE)name[i];
        if (IsSeparatorAt(state, byte))
            deepest = i;
        state = NextScanState(state, byte);
    }
    return deepest;
}

// Creates, outermost first, every directory that `name` passes through. A 0x5C that is the trail byte of
// a double-byte character is part of a name, not a separator.
static BOOL CreateDirectoriesOf(const char* name)
{
    char prefix[MAX_PATH];
    DbcsScanState state = SCAN_ORDINARY;
    for (int i = 0; name[i] != 0; ++i) {
        BYTE byte = (BYTE)name[i];
        if (IsSeparatorAt(state, byte) && i > 0) {
            prefix[i] = 0;
            DWORD attributes = GetFileAttributesA(prefix);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                if (!CreateDirectoryA(prefix, NULL))
                    return FALSE;
            } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return FALSE;  // a file stands where the directory is needed
            }
        }
        prefix[i] = (char)byte;
        state = NextScanState(state, byte);
    }
    return TRUE;
}

// Writes `size` bytes in pieces straight from the archive; an empty file still gets its one call. FALSE
// at the first piece that stops short.
static BOOL WriteInPieces(HANDLE file, const BYTE* data, DWORD size)
{
    DWORD done = 0;
    do {
        DWORD piece = size - done < WRITE_PIECE_SIZE ? size - done : WRITE_PIECE_SIZE;
        DWORD written = 0;
        WriteFile(file, data + done, piece, &written, NULL);  // the count alone tells a short write
        if (written != piece)
            return FALSE;
        done += piece;
    } while (done < size);
    return TRUE;
}

static BOOL WriteEntry(const Entry* entry, DWORD nameRoom)
{
    // Both bounds are checked before the first directory is made, so that a refused name leaves nothing.
    if ((DWORD)lstrlenA(entry->name) > nameRoom)
        return FALSE;
    int deepest = DeepestSeparatorOf(entry->name);
    if (deepest > 0 && (DWORD)deepest + SEARCH_SUFFIX_LENGTH > nameRoom)
        return FALSE;
    if (!CreateDirectoriesOf(entry->name))
        return FALSE;

    // CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL replaces an ordinary file but refuses an existing
    // read-only, hidden or system one.
    HANDLE file = CreateFileA(entry->name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    if (!WriteInPieces(file, entry->data, entry->dataSize)) {
        CloseHandle(file);  // the partial file stays, without the stored time and attributes
        return FALSE;
    }

    // Stamping and closing never fail the entry: the content is on disk.
    SetFileTime(file, NULL, NULL, &entry->lastWriteTime);
    CloseHandle(file);
    // Last, on the closed file, so that a read-only or hidden attribute cannot get in the way of writing.
    SetFileAttributesA(entry->name, entry->attributes);
    return TRUE;
}

int ExtractArchive(const void* archive, DWORD resourceSize, DWORD nameRoom)
{
    const BYTE* bytes = (const BYTE*)archive;
    if (resourceSize < ARCHIVE_HEADER_SIZE)
        return EXTRACT_FAILED;
    DWORD totalLength = ReadLe32(bytes);
    if (totalLength <= ARCHIVE_EMPTY_LENGTH)
        return EXTRACT_OK;
    if (totalLength > resourceSize)
        return EXTRACT_FAILED;

    Entry entry;
    for (DWORD offset = ARCHIVE_HEADER_SIZE; offset < totalLength; offset += entry.length) {
        if (!ReadEntry(bytes, totalLength, offset, &entry))
            return EXTRACT_FAILED;
        if (!WriteEntry(&entry, nameRoom))
            return EXTRACT_FAILED;
    }
    return EXTRACT_OK;
}
