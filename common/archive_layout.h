// The archive that a bundle carries as its ARCDATA resource: one definition of its layout, read by the
// launcher's extractor and written by the packer.
//
//   offset 0   TotalLength   u32  length of the whole archive, these 4 bytes included
//   offset 4   entries, back to back, none aligned:
//     +0        NameLength    u16  bytes in Name (1 to 259; no terminating zero is stored)
//     +2        Name          N    path relative to the destination, ANSI code page, backslash separated
//     +2+N      Attributes    u32  Win32 file attribute bits, applied once the file is written
//     +6+N      DataSize      u32  bytes in Data
//     +10+N     LastWriteTime u64  FILETIME in UTC: low 32 bits first, then high 32 bits
//     +18+N     Data          D    the file's content, stored as it is
//
// All integers are little-endian and may sit at any offset, so they are read byte by byte
// (common/little_endian.h).
#ifndef COMMON_ARCHIVE_LAYOUT_H
#define COMMON_ARCHIVE_LAYOUT_H

enum ArchiveLayout {
    ARCHIVE_HEADER_SIZE = 4,       // TotalLength
    ARCHIVE_EMPTY_LENGTH = 4,      // an archive without files is its length field alone
    ENTRY_NAME_OFFSET = 2,         // Name follows NameLength
    ENTRY_FIXED_SIZE = 16,         // Attributes, DataSize, LastWriteTime
    ENTRY_OVERHEAD = 18,           // NameLength and the fixed part: an entry is ENTRY_OVERHEAD + N + D bytes
    FIXED_ATTRIBUTES_OFFSET = 0,   // offsets inside the fixed part
    FIXED_DATA_SIZE_OFFSET = 4,
    FIXED_TIME_LOW_OFFSET = 8,
    FIXED_TIME_HIGH_OFFSET = 12,
    ENTRY_NAME_MAX = 259           // a name and its terminator fill a MAX_PATH buffer
};

#define ARCHIVE_RESOURCE_NAME "ARCDATA"
#define ARCHIVE_RESOURCE_LANGUAGE 1041
#define ARCHIVE_RESOURCE_TYPE_ID 10  // RT_RCDATA

#endif
