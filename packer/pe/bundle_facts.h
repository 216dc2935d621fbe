// What a bundle shows of itself beyond its archive: manifest, icon, version texts, signature, checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/io/progress.h"
#include "packer/pe/icon_file.h"
#include "packer/pe/version_resource.h"

namespace sfxpack {

struct BundleFacts {
    // "none" without a manifest, the level as the manifest spells it, or "unspecified"/"unreadable".
    std::string executionLevel;
    std::vector<GroupMember> icons;         // as the group SETUP lists them
    std::optional<StoredVersion> version;   // when there is a version resource
    bool signature = false;                 // an Authenticode signature directory is present
    bool checksumHolds = false;             // the stored checksum equals the file's
    // The section holding ARCDATA starts on a page of the file, so Wine maps it instead of reading it in.
    bool archiveSectionOnPage = false;
};

// Reads `bundle` as the loader does; a Fault if it is not a PE image with a readable resource directory.
BundleFacts ReadBundleFacts(const ByteSource& bundle, ProgressListener& progress);

}  // namespace sfxpack
