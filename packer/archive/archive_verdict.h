// What `verify` and a checked `embed` find in an archive that a bundle carries or will carry: the first
// fault that refuses it (its layout, its names, the room below %TEMP%), and, for a sound one, the warnings
// about what it would do, as values for the command line to show.
#pragma once

#include <cstddef>
#include <string>

#include "packer/archive/archive_reader.h"
#include "packer/base/finding.h"
#include "packer/payload/code_page.h"

namespace sfxpack {

enum class ArchiveWarning {
    // An archive without entries passes every check, yet its bundle would unpack nothing: said plainly,
    // since nothing else would say it.
    UnpacksNothing,
};

struct ArchiveVerdict {
    ArchiveScan scan;                   // the entries, and the fault that refuses the archive, if any
    Findings<ArchiveWarning> warnings;  // none when it is refused
};

// The verdict on the archive at `place`, for a work directory below a %TEMP% of `tempPathLength` bytes (0:
// no room rule for it); the warnings name `subject`.
ArchiveVerdict JudgeArchive(const ArchivePlace& place, std::size_t tempPathLength, const CodePage& codePage,
                            const std::string& subject);

}  // namespace sfxpack
