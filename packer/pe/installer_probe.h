// Reads what the execution-level decision needs from the installer a payload or an archive carries.
#pragma once

#include <optional>
#include <string>

#include "packer/io/byte_source.h"
#include "packer/payload/code_page.h"
#include "packer/pe/execution_level.h"

namespace sfxpack {

// `setup` is the payload's top-level setup.exe, or null when there is none.
InstallerFacts ProbeInstaller(const ByteSource* setup);

// The same for the file at `path` (a plan's installer), or for none.
InstallerFacts ProbeInstallerFile(const std::optional<std::string>& path);

// The same for the top-level setup.exe of the archive in `archiveFile`, read where it lies there.
InstallerFacts ProbeArchiveInstaller(const ByteSource& archiveFile, const CodePage& codePage);

}  // namespace sfxpack
