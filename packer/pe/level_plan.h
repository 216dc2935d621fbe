// How `--execution-level auto` settles the bundle's level from the installer it carries, with what the
// maker should hear about it, as values for the command line to show: the warnings about setup.exe and the
// note of the decision, each naming the bundle.
#pragma once

#include <optional>
#include <string>

#include "packer/base/finding.h"
#include "packer/pe/execution_level.h"

namespace sfxpack {

enum class LevelNote {
    Decision,  // the level and why: also in a log, since a bundle that asks for elevation should surprise no one
};

struct LevelPlan {
    ExecutionLevel level = ExecutionLevel::AsInvoker;
    Findings<InstallerWarning> warnings;
    Findings<LevelNote> notes;
};

// `warnIfNoInstaller` where the caller has not already said in its own words that there is no setup.exe.
LevelPlan PlanAutoLevel(const InstallerFacts& installer, const std::string& bundle, bool warnIfNoInstaller);

// What the maker should hear about setup.exe when the bundle's level is given rather than chosen: that
// setup.exe will need more than `given` (which `givenBy` names: "--execution-level asInvoker", "the
// manifest of FILE"), since CreateProcess then fails with ERROR_ELEVATION_REQUIRED; and what PlanAutoLevel
// says whatever the level: a setup.exe that CreateProcess cannot start, one that asks uiAccess.
Findings<InstallerWarning> PlanGivenLevel(const InstallerFacts& installer, ExecutionLevel given,
                                          const std::string& givenBy, const std::string& bundle);
// Whatever the level: a console program as setup.exe shows the user a console window. PlanAutoLevel
// includes it; a caller that takes the level from elsewhere asks for it alone.
std::optional<Finding<InstallerWarning>> ConsoleInstallerWarning(const InstallerFacts& installer,
                                                                 const std::string& bundle);

}  // namespace sfxpack
