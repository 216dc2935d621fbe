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
};

struct LevelDecision {
    ExecutionLevel level = ExecutionLevel::AsInvoker;
    std::string reason;                  // one line for the terminal: why this level
    std::optional<std::string> warning;  // something the maker should know about setup.exe (none when it is missing:
                                         // the commands say that in their own words)
};

LevelDecision DecideExecutionLevel(const InstallerFacts& installer);

}  // namespace sfxpack
