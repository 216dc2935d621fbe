#include "packer/pe/execution_level.h"

#include <array>

#include "packer/base/ascii_case.h"

namespace sfxpack {

namespace {

// Parsing tries only the levels listed here. A new enumerator has to be added here and to the
// switch below, or its name is never recognised.
constexpr std::array kLevels = {ExecutionLevel::AsInvoker, ExecutionLevel::HighestAvailable,
                                ExecutionLevel::RequireAdministrator};

}  // namespace

const char* ExecutionLevelName(ExecutionLevel level)
{
    switch (level) {
    case ExecutionLevel::AsInvoker: return "asInvoker";
    case ExecutionLevel::HighestAvailable: return "highestAvailable";
    case ExecutionLevel::RequireAdministrator: return "requireAdministrator";
    }
    // Reached only by a value that is none of the enumerators; the name agrees with the default
    // level of a LevelDecision.
    return "asInvoker";
}

std::optional<ExecutionLevel> ExecutionLevelNamed(std::string_view text)
{
    for (ExecutionLevel level : kLevels)
        if (EqualIgnoringAsciiCase(text, ExecutionLevelName(level)))
            return level;
    return std::nullopt;
}

// setup.exe is started by CreateProcess, which fails with ERROR_ELEVATION_REQUIRED unless the launcher
// already runs at the level setup.exe will demand. So the bundle asks for that level itself.
LevelDecision DecideExecutionLevel(const InstallerFacts& installer)
{
    using Kind = InstallerFacts::Kind;
    using Manifest = InstallerFacts::Manifest;
    LevelDecision decision;
    if (installer.kind == Kind::Missing) {
        decision.reason = "the payload has no setup.exe at its top to take the level from";
        return decision;
    }
    if (installer.kind == Kind::NotPe) {
        decision.reason = "setup.exe is not a Windows program";
        decision.warning = {InstallerWarning::NotAProgram,
                            "setup.exe is not a PE image (" + installer.problem + "); the bundle runs asInvoker"};
        return decision;
    }
    if (installer.manifest == Manifest::Unreadable) {
        // Windows decides from what it finds; without the manifest, what it demands of the program is the best guess.
        bool is32Bit = installer.kind == Kind::Pe32;
        decision.level = is32Bit ? ExecutionLevel::RequireAdministrator : ExecutionLevel::AsInvoker;
        decision.reason = std::string("setup.exe is a ") + (is32Bit ? "32" : "64") + "-bit program whose resources "
                          "could not be read; deciding as for one without a manifest";
        decision.warning = {InstallerWarning::ResourcesUnreadable,
                            "setup.exe's resources could not be read, so its manifest is not known (" +
                                installer.problem + "); the bundle runs " + ExecutionLevelName(decision.level) +
                                ", as a " + (is32Bit ? "32" : "64") +
                                "-bit program without a manifest needs. Give "
                                "--execution-level if setup.exe asks for another level"};
        return decision;
    }
    if (installer.manifest == Manifest::Malformed || installer.manifest == Manifest::UnknownLevel)
        decision.warning = {InstallerWarning::ManifestRefused,
                            "setup.exe's manifest " + installer.problem +
                                "; Windows will refuse to start it. Deciding as if it had none"};
    if (installer.manifest == Manifest::BeyondLimits)
        decision.warning = {InstallerWarning::ManifestNotRead,
                            "setup.exe's manifest is not read (" + installer.problem + "). Deciding as if it had none"};
    if (installer.manifest == Manifest::WithLevel && installer.level) {
        decision.level = *installer.level;
        decision.reason = std::string("setup.exe's manifest asks for ") + ExecutionLevelName(*installer.level);
        return decision;
    }
    // Said of what the program carries: no manifest at all, one without a level, or one taken as none.
    std::string whose = installer.manifest == Manifest::None           ? "without a manifest"
                        : installer.manifest == Manifest::WithoutLevel ? "whose manifest names no execution level"
                                                                       : "whose manifest is taken as none";
    if (installer.kind == Kind::Pe32) {
        decision.level = ExecutionLevel::RequireAdministrator;
        decision.reason = std::string(installer.anyCpu ? "setup.exe is a .NET program for any CPU, stored as a "
                                                         "32-bit (PE32) image, "
                                                       : "setup.exe is a 32-bit program ") + whose + ", so Windows' installer detection will "
                          "demand elevation for it";
        return decision;
    }
    decision.reason = "setup.exe is a 64-bit program " + whose + "; installer detection never applies to 64-bit "
                      "programs";
    return decision;
}

}  // namespace sfxpack
