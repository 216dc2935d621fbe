#include "packer/archive/installer_name.h"

#include <algorithm>

#include "packer/base/ascii_case.h"

namespace sfxpack {

bool IsInstallerName(std::string_view stored)
{
    return EqualIgnoringAsciiCase(stored, "setup.exe");
}

bool HasTopLevelInstaller(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return IsInstallerName(name); });
}

}  // namespace sfxpack
