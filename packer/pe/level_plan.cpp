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
    plan.notes.push_back(
        {LevelNote::Decision, bundle,
         std::string("execution level ") + ExecutionLevelName(decision.level) + ": " + decision.reason});
    return plan;
}

}  // namespace sfxpack
