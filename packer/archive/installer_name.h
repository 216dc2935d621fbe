// The program a bundle starts: the launcher unpacks into its work directory and runs .\setup.exe there, so
// an entry is the installer when its stored name is setup.exe at the top, in any case (Windows finds a
// file without regard to case).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sfxpack {

bool IsInstallerName(std::string_view stored);

// Whether one of the stored names is the installer, so the bundle unpacks into the work directory when
// started without a folder.
bool HasTopLevelInstaller(const std::vector<std::string>& names);

}  // namespace sfxpack
