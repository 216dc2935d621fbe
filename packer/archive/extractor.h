// Unpacks a checked archive on the host, for inspection: into a new or empty folder, creating the folders
// that names pass through, with each file's stored last-write time and, for read-only entries, without
// write permission. Nothing is ever written outside that folder: names were checked to be relative and
// free of "..", and every file and folder is created below the folder's own descriptor, never through a
// link. If anything fails, what this run created is removed again.
#pragma once

#include <string>
#include <vector>

#include "packer/archive/archive_reader.h"
#include "packer/payload/code_page.h"
#include "packer/io/progress.h"

namespace sfxpack {

// `entries` must come from a CheckArchive of `place` that found no fault.
void ExtractEntries(const ArchivePlace& place, const std::vector<StoredEntry>& entries, const CodePage& codePage,
                    const std::string& folder, ProgressListener& progress);

}  // namespace sfxpack
