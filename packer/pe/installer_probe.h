// Reads what the execution-level decision needs from the installer a payload carries.
#pragma once

#include "packer/io/byte_source.h"
#include "packer/pe/execution_level.h"

namespace sfxpack {

// `setup` is the payload's top-level setup.exe, or null when there is none.
InstallerFacts ProbeInstaller(const ByteSource* setup);

}  // namespace sfxpack
