// What `create` will pack from a walked payload, decided before anything is written: every file as the
// archive stores it, and what stops the run or deserves a word, as values. Nothing here prints: the
// command line turns the warnings and refusals into messages and the exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/archive/archive_writer.h"
#include "packer/archive/work_directory_room.h"
#include "packer/base/finding.h"
#include "packer/payload/code_page.h"
#include "packer/payload/payload_walk.h"

namespace sfxpack {

// What a warning of the plan is about.
enum class PackWarning {
    Skipped,            // the walk left it out: a symbolic link, a special file, an empty folder
    NoInstaller,        // no setup.exe at the top: the bundle can only unpack into a folder named on its command line
    NamesOutsideAscii,  // names that unpack correctly only under the code page they were made for; one for all
};

// Why the plan refuses the payload; any one and nothing is written.
enum class PackRefusal {
    Unreadable,  // a folder or file of the payload that cannot be examined or opened
    Nothing,     // the payload holds no file to pack
    BadName,     // a name that the code page or Windows cannot take
    SameName,    // a name that differs only in case from another's, or a file where a folder is needed
    BadTime,     // a modification time that a FILETIME cannot hold
    NoRoom,      // a name that the launcher could not unpack, into its work directory or at all
    TooLarge,    // an archive beyond what the format or the launcher can carry
};

struct PackOptions {
    std::optional<std::uint32_t> epoch;  // SOURCE_DATE_EPOCH: no file time later than this is stored
    bool keepReadOnly = false;           // store FILE_ATTRIBUTE_READONLY for a file its owner may not write
    std::size_t tempPathLength = kDefaultTempPathLength;  // 0: no room rule for the work directory
};

struct PackPlan {
    std::vector<ArchiveMember> members;    // what will be packed, in stored order
    std::uint64_t dataBytes = 0;           // the members' contents
    std::uint64_t archiveLength = 0;       // the archive they make, once nothing is refused
    std::optional<std::string> installer;  // the top-level setup.exe, where it is read from
    // In the order they are to be shown: the walk's, then (only when nothing is refused, since they are
    // about a bundle that will be made) those about its use.
    Findings<PackWarning> warnings;
    // Each file that cannot be stored, all of them, in the payload's order; or the payload as a whole.
    Findings<PackRefusal> refusals;

    bool Refused() const { return !refusals.empty(); }
};

// The plan for `payload`, walked from `folder`, with names in `codePage`. Each file is checked for being
// readable now, so that every one that cannot be stored is named before anything is written.
PackPlan PlanPack(const Payload& payload, const std::string& folder, const CodePage& codePage,
                  const PackOptions& options);

}  // namespace sfxpack
