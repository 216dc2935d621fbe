// Turns the identity options of create and embed into the resources the bundle gets, reading the files
// they name and, for `--execution-level auto`, the installer the payload carries.
#pragma once

#include <functional>

#include "packer/cli/command_line.h"
#include "packer/cli/console.h"
#include "packer/pe/execution_level.h"
#include "packer/pe/resource_edits.h"

namespace sfxpack {

// `installer` is asked once, for the level when it is decided from the payload and for what the user will see
// of setup.exe; `warnIfNoInstaller` where the caller has not already said that it has none. A Fault names a
// bad file.
ResourceEdits PrepareResourceEdits(const BundleIdentity& identity, const std::string& output,
                                   const std::function<InstallerFacts()>& installer, bool warnIfNoInstaller,
                                   Console& console);

}  // namespace sfxpack
