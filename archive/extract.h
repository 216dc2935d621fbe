#ifndef ARCHIVE_EXTRACT_H
#define ARCHIVE_EXTRACT_H

#include "platform/platform.h"

// Names of any length the layout allows.
#define ANY_NAME_LENGTH (MAX_PATH - 1)

// The most that one WriteFile hands the system. Windows 2000 to Server 2003 fail a single I/O of more
// than about 64 MB (32 MB under WoW64), on network shares among others; and under Wine a large file goes
// from the mapped archive to disk two to three times as fast in pieces of 64 to 256 KiB as in one call
// (pieces of 2 MiB gain nothing), 128 KiB the quickest of them.
#define WRITE_PIECE_SIZE (128u * 1024u)

// Writes every entry of the archive at `archive` (the locked ARCDATA resource, `resourceSize` bytes) as a
// file below the current directory, creating the directories its name passes through. Returns 0 when all
// entries were written (also when there are none) and 1 at the first entry that fails or breaks the
// layout; what earlier entries wrote stays on disk, and nothing of a malformed entry is written.
// `nameRoom` is the longest name whose full path still fits MAX_PATH below the current directory: a
// longer name, or a directory too long to be searched for removal, fails its entry before anything of it
// is written. Windows would refuse such paths itself; systems that accept them would leave files that
// the work directory's removal cannot reach.
int ExtractArchive(const void* archive, DWORD resourceSize, DWORD nameRoom);

#endif
