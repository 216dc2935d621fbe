#include "packer/pe/level_plan.h"

namespace sfxpack {

LevelPlan PlanAutoLevel(const InstallerFacts& installer, const std::string& bundle, bool warnIfNoInstaller)
{
    LevelDecision decision = DecideExecutionLevel(installer);
    LevelPlan plan;
    plan.level = decision.level;
    if (decision.warning)
        plan.warnings.push_back({decision.warning->kind, bundle, decision.warning->message});
    else if (installer.kind == InstallerFacts::Kind::Missing && warnIfNoInstaller)
        plan.warnings.push_back({InstallerWarning::Missing, bundle,
                                 "carries no setup.exe at the archive's top to take the execution level from; the "
                                 "bundle runs asInvoker"});
    if (std::optional<Finding<InstallerWarning>> console = ConsoleInstallerWarning(installer, bundle))
        plan.warnings.push_back(*console);
    plan.notes.push_back(
        {LevelNote::Decision, bundle,
         std::string("execution level ") + ExecutionLevelName(decision.level) + ": " + decision.reason});
    return plan;
}

// The launcher starts setup.exe without a console of its own to lend, so Windows gives a console program a
// new window, which stays (waiting for input, if the program reads any) until the program ends.
std::optional<Finding<InstallerWarning>> ConsoleInstallerWarning(const InstallerFacts& installer,
                                                                 const std::string& bundle)
{
    if (!installer.console)
        return std::nullopt;
    return Finding<InstallerWarning>{
        InstallerWarning::ConsoleProgram, bundle,
        "setup.exe is a console program: when the bundle starts it, the user sees a console window of its own "
        "that stays open until setup.exe ends, and the bundle waits for it. Build the installer as a GUI program "
        "(subsystem Windows GUI, as -mwindows links it) unless that window is wanted"};
}

}  // namespace sfxpack
