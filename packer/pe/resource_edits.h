// The resources a bundle gets beyond the stub's own: its manifest, its icon and its version information.
// Each replaces what the stub carries of its kind, in every language it is stored in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/pe/icon_file.h"
#include "packer/pe/resource_tree.h"

namespace sfxpack {

struct ResourceEdits {
    // When set, manifest 1 is replaced by `manifest`, or removed where that is empty.
    bool replaceManifest = false;
    std::vector<std::uint8_t> manifest;
    // The images of the icon group SETUP and the group itself.
    std::optional<IconFile> icon;
    // Version resource 1.
    std::optional<std::vector<std::uint8_t>> version;
};

// `kept` with the edits made. A Fault names `stub` when its icons stand in the way of the new ones.
std::vector<KeptResource> ApplyResourceEdits(std::vector<KeptResource> kept, const ResourceEdits& edits,
                                             const std::string& stub);

ResourceId IconGroupName();  // "SETUP", the group the launcher shows

}  // namespace sfxpack
