// Which stored name the launcher starts.
#include <gtest/gtest.h>

#include "packer/archive/installer_name.h"

namespace sfxpack {
namespace {

TEST(InstallerName, Installer_IsSetupExeAtTheTopInAnyCase)
{
    EXPECT_TRUE(HasTopLevelInstaller({"readme.txt", "SeTuP.ExE"}));
    EXPECT_FALSE(HasTopLevelInstaller({"sub\\setup.exe", "setup.exe.txt", "setup"}));
}

}  // namespace
}  // namespace sfxpack
