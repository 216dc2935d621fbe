#include "packer/pe/level_plan.h"

namespace sfxpack {

namespace {

// What no level can help: Windows will not start setup.exe from the bundle's work directory.
Findings<InstallerWarning> StartConcerns(const InstallerFacts& installer, const std::string& bundle)
{
    Findings<InstallerWarning> warnings;
    if (!installer.cannotStart.empty())
        warnings.push_back({InstallerWarning::CannotStart, bundle,
                            "setup.exe " + installer.cannotStart + "; the bundle will unpack and then fail to start "
                            "it (exit status 2)"});
    // A uiAccess program must be signed and, by the default policy, lie in Program Files or System32; the
    // launcher starts setup.exe from its work directory below %TEMP%, so Windows refuses it ("A referral was
    // returned from the server"). The bundle's own manifest never asks uiAccess.
    if (installer.uiAccess)
        warnings.push_back({InstallerWarning::UiAccess, bundle,
                            "setup.exe's manifest asks uiAccess=\"true\", which Windows grants only to a signed "
                            "program in a secure location (Program Files, Windows\\System32); started from the "
                            "bundle's work directory below %TEMP%, it will not start"});
    return warnings;
}

int Rank(ExecutionLevel level)
{
    return level == ExecutionLevel::AsInvoker ? 0 : level == ExecutionLevel::HighestAvailable ? 1 : 2;
}

}  // namespace

Findings<InstallerWarning> PlanGivenLevel(const InstallerFacts& installer, ExecutionLevel given,
                                          const std::string& givenBy, const std::string& bundle)
{
    Findings<InstallerWarning> warnings = StartConcerns(installer, bundle);
    if (installer.kind != InstallerFacts::Kind::Pe32 && installer.kind != InstallerFacts::Kind::Pe64)
        return warnings;
    // A launcher below setup.exe's level cannot start it: CreateProcess does not elevate. highestAvailable
    // falls short of requireAdministrator for a standard user, and asInvoker of both for an administrator.
    LevelDecision needed = DecideExecutionLevel(installer);
    if (Rank(given) < Rank(needed.level))
        warnings.push_back({InstallerWarning::LevelTooLow, bundle,
                            givenBy + " makes the bundle run " + ExecutionLevelName(given) + ", but setup.exe will "
                            "need " + ExecutionLevelName(needed.level) + " (" + needed.reason + "); on Windows "
                            "Vista and later CreateProcess then fails with ERROR_ELEVATION_REQUIRED (740) and the "
                            "bundle exits 2. Leave the level to auto, or give " + ExecutionLevelName(needed.level)});
    return warnings;
}

LevelPlan PlanAutoLevel(const InstallerFacts& installer, const std::string& bundle, bool warnIfNoInstaller)
{
    LevelDecision decision = DecideExecutionLevel(installer);
    LevelPlan plan;
    plan.level = decision.level;
    plan.warnings = StartConcerns(installer, bundle);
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
