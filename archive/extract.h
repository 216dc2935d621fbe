#ifndef ARCHIVE_EXTRACT_H
#define ARCHIVE_EXTRACT_H

#include "platform/platform.h"

// Writes every entry of the archive at `archive` (the locked ARCDATA resource, `resourceSize` bytes) as a
// file below the current directory, creating the directories its name passes through. Returns 0 when all
// entries were written (also when there are none) and 1 at the first entry that fails or breaks the
// layout; what earlier entries wrote stays on disk, and nothing of a malformed entry is written.
int ExtractArchive(const void* archive, DWORD resourceSize);

#endif
