// What sfxpack needs from application manifests: the one it writes, the checks a maker's own must pass
// before it goes into a bundle, and the execution level an installer's manifest requests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/base/result.h"
#include "packer/io/byte_source.h"
#include "packer/pe/execution_level.h"

namespace sfxpack {

// The bundle's manifest for `level`, byte for byte.
std::string BundleManifest(ExecutionLevel level);

// Nothing if a maker's manifest is fit for every Windows the launcher runs on, else "line N: the rule it
// breaks". Windows XP refuses unknown elements in the asm.v1 namespace, and on SP2 crashes on a namespace
// declared twice on one element.
std::optional<std::string> MakersManifestProblem(std::span<const std::uint8_t> bytes);

// An installer's manifest as the decision needs it: its requested level, or why there is none.
struct RequestedLevel {
    InstallerFacts::Manifest manifest = InstallerFacts::Manifest::WithoutLevel;
    std::optional<ExecutionLevel> level;
    std::string problem;
    bool uiAccess = false;  // requestedExecutionLevel says uiAccess="true"
};
RequestedLevel ReadRequestedLevel(std::span<const std::uint8_t> bytes);
// The same for the `size` bytes at `offset` in `file`, which are not read when they are too many to be a
// manifest: a stored size is only a claim, and may be a gigabyte.
RequestedLevel ReadRequestedLevel(const ByteSource& file, std::uint64_t offset, std::uint64_t size);

}  // namespace sfxpack
