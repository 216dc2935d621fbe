// The execution level a bundle's manifest requests, and how `auto` chooses it from the installer the
// bundle carries. The choice is a plain function of facts already read, so it can be tested as a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

enum class ExecutionLevel { AsInvoker, HighestAvailable, RequireAdministrator };

// The manifest's spelling: "asInvoker", "highestAvailable", "requireAdministrator".
const char* ExecutionLevelName(ExecutionLevel level);
// A level as a manifest gives it; Windows compares the names without regard to case.
std::optional<ExecutionLevel> ExecutionLevelNamed(std::string_view text);

// What the top-level setup.exe of a payload is, as far as the decision needs it.
struct InstallerFacts {
    enum class Kind { Missing, NotPe, Pe32, Pe64 } kind = Kind::Missing;
    // Unreadable: a program whose headers or resource directory could not be read, so whether it carries
    // a manifest is not known. BeyondLimits: a manifest too large or too deep to be read (manifest_limits.h),
    // so what it asks for is not known.
    enum class Manifest {
        None, Unreadable, Malformed, BeyondLimits, WithoutLevel, UnknownLevel, WithLevel
    } manifest = Manifest::None;
    std::optional<ExecutionLevel> level;  // with Manifest::WithLevel
    std::string problem;  // with Manifest::Unreadable, Malformed, BeyondLimits or UnknownLevel, or Kind::NotPe: why
    std::string cannotStart;  // what the program is and why CreateProcess cannot start it; empty if it can
    bool uiAccess = false;    // its manifest asks uiAccess="true"
    bool anyCpu = false;      // a .NET program of IL alone, for any CPU: PE32, yet 64-bit on 64-bit Windows
    bool console = false;  // a program (no DLL) whose subsystem is the Windows console, as its headers say
};

// What the maker should hear about setup.exe beside the level chosen: one value for each thing to be said.
enum class InstallerWarning {
    NotAProgram,          // not a PE image: the bundle runs asInvoker
    ResourcesUnreadable,  // its manifest is not known: decided as for a program without one
    ManifestRefused,      // malformed, or naming an unknown level: Windows will refuse to start it
    ManifestNotRead,      // beyond the limits on what is read: decided as if it had none
    Missing,              // none at the archive's top (create says so in its own words, about the payload)
    CannotStart,          // a DLL, an EFI image, a program for another machine: CreateProcess refuses it
    UiAccess,             // asks uiAccess, which Windows grants no program started from the work directory
    LevelTooLow,          // the level given for the bundle is below what setup.exe will need
    ConsoleProgram,       // a console program: started with no console, it opens a window of its own
};

struct InstallerConcern {
    InstallerWarning kind;
    std::string message;
};

struct LevelDecision {
    ExecutionLevel level = ExecutionLevel::AsInvoker;
    std::string reason;                       // one line for the terminal: why this level
    std::optional<InstallerConcern> warning;  // never Missing: the decision does not know who is told
};

LevelDecision DecideExecutionLevel(const InstallerFacts& installer);

}  // namespace sfxpack
