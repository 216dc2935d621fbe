// The execution-level decision as a table of plain facts, and the reading of an installer's manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/pe/execution_level.h"
#include "packer/pe/manifest_rules.h"

namespace sfxpack {
namespace {

using Kind = InstallerFacts::Kind;
using Manifest = InstallerFacts::Manifest;
using Level = ExecutionLevel;

struct DecisionCase {
    const char* what;
    InstallerFacts facts;
    Level expected;
    bool warned;
};

std::ostream& operator<<(std::ostream& out, const DecisionCase& c) { return out << c.what; }

class DecideExecutionLevelTable : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecideExecutionLevelTable, TakesTheLevelSetupWillNeed)
{
    const DecisionCase& c = GetParam();
    LevelDecision decision = DecideExecutionLevel(c.facts);
    EXPECT_EQ(decision.level, c.expected) << c.what << ": " << decision.reason;
    EXPECT_EQ(decision.warning.has_value(), c.warned)
        << c.what << ": " << (decision.warning ? decision.warning->message : "no warning");
    EXPECT_FALSE(decision.reason.empty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, DecideExecutionLevelTable,
    testing::Values(
        DecisionCase{"no setup.exe", {Kind::Missing, Manifest::None, {}, "", "", false, false}, Level::AsInvoker, false},
        DecisionCase{"not a PE image", {Kind::NotPe, Manifest::None, {}, "too short", "", false, false}, Level::AsInvoker, true},
        DecisionCase{"32-bit, no manifest", {Kind::Pe32, Manifest::None, {}, "", "", false, false}, Level::RequireAdministrator, false},
        DecisionCase{"64-bit, no manifest", {Kind::Pe64, Manifest::None, {}, "", "", false, false}, Level::AsInvoker, false},
        DecisionCase{"32-bit, no level", {Kind::Pe32, Manifest::WithoutLevel, {}, "", "", false, false}, Level::RequireAdministrator, false},
        DecisionCase{"64-bit, no level", {Kind::Pe64, Manifest::WithoutLevel, {}, "", "", false, false}, Level::AsInvoker, false},
        DecisionCase{"32-bit, asInvoker", {Kind::Pe32, Manifest::WithLevel, Level::AsInvoker, "", "", false, false}, Level::AsInvoker, false},
        DecisionCase{"64-bit, requireAdministrator", {Kind::Pe64, Manifest::WithLevel, Level::RequireAdministrator, "", "", false, false},
                     Level::RequireAdministrator, false},
        DecisionCase{"32-bit, highestAvailable", {Kind::Pe32, Manifest::WithLevel, Level::HighestAvailable, "", "", false, false},
                     Level::HighestAvailable, false},
        DecisionCase{"32-bit, malformed manifest", {Kind::Pe32, Manifest::Malformed, {}, "is not well-formed", "", false, false},
                     Level::RequireAdministrator, true},
        DecisionCase{"64-bit, malformed manifest", {Kind::Pe64, Manifest::Malformed, {}, "is not well-formed", "", false, false},
                     Level::AsInvoker, true},
        DecisionCase{"32-bit, unknown level", {Kind::Pe32, Manifest::UnknownLevel, {}, "asks for \"x\"", "", false, false},
                     Level::RequireAdministrator, true},
        DecisionCase{"32-bit, manifest beyond the limits", {Kind::Pe32, Manifest::BeyondLimits, {}, "line 1: big", "", false, false},
                     Level::RequireAdministrator, true},
        DecisionCase{"64-bit, manifest beyond the limits", {Kind::Pe64, Manifest::BeyondLimits, {}, "line 1: big", "", false, false},
                     Level::AsInvoker, true},
        DecisionCase{"32-bit, resources unreadable", {Kind::Pe32, Manifest::Unreadable, {}, "broken directory", "", false, false},
                     Level::RequireAdministrator, true},
        DecisionCase{"64-bit, resources unreadable", {Kind::Pe64, Manifest::Unreadable, {}, "broken directory", "", false, false},
                     Level::AsInvoker, true}));

// What the decision says of setup.exe: what it carries, and an AnyCPU .NET program not as "32-bit" alone.
TEST(DecideExecutionLevel, Reason_NamesWhatSetupExeCarries)
{
    struct ReasonCase {
        const char* what;
        InstallerFacts facts;
        const char* reason;
    };
    for (const ReasonCase& c : {
             ReasonCase{"no manifest", {Kind::Pe32, Manifest::None, {}, "", "", false, false},
                        "setup.exe is a 32-bit program without a manifest, so"},
             ReasonCase{"a manifest without a level", {Kind::Pe64, Manifest::WithoutLevel, {}, "", "", false, false},
                        "setup.exe is a 64-bit program whose manifest names no execution level;"},
             ReasonCase{"a malformed manifest", {Kind::Pe32, Manifest::Malformed, {}, "x", "", false, false},
                        "setup.exe is a 32-bit program whose manifest is taken as none, so"},
             ReasonCase{"an AnyCPU .NET program", {Kind::Pe32, Manifest::None, {}, "", "", false, true},
                        "setup.exe is a .NET program for any CPU, stored as a 32-bit (PE32) image, without a manifest"},
         }) {
        std::string reason = DecideExecutionLevel(c.facts).reason;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.what << ": " << reason;
    }
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string InstallerManifest(const std::string& trustInfo)
{
    return "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>" + trustInfo + "</assembly>";
}

TEST(ReadRequestedLevel, FindsTheLevelOnlyWhereWindowsLooks)
{
    struct {
        std::string manifest;
        Manifest expected;
        std::optional<Level> level;
    } cases[] = {
        {InstallerManifest("<trustInfo xmlns='urn:schemas-microsoft-com:asm.v3'><security><requestedPrivileges>"
                           "<requestedExecutionLevel level='RequireAdministrator'/></requestedPrivileges></security>"
                           "</trustInfo>"),
         Manifest::WithLevel, Level::RequireAdministrator},
        {InstallerManifest("<v2:trustInfo xmlns:v2='urn:schemas-microsoft-com:asm.v2'><v2:security>"
                           "<v2:requestedPrivileges><v2:requestedExecutionLevel level='asinvoker'/>"
                           "</v2:requestedPrivileges></v2:security></v2:trustInfo>"),
         Manifest::WithLevel, Level::AsInvoker},
        // the element in the wrong place, or in a namespace of its own, is not what Windows reads
        {InstallerManifest("<requestedExecutionLevel xmlns='urn:schemas-microsoft-com:asm.v3' level='asInvoker'/>"),
         Manifest::WithoutLevel, std::nullopt},
        {InstallerManifest("<trustInfo xmlns='urn:x'><security><requestedPrivileges>"
                           "<requestedExecutionLevel level='asInvoker'/></requestedPrivileges></security></trustInfo>"),
         Manifest::WithoutLevel, std::nullopt},
        {InstallerManifest("<trustInfo xmlns='urn:schemas-microsoft-com:asm.v3'><security><requestedPrivileges>"
                           "<requestedExecutionLevel level='root'/></requestedPrivileges></security></trustInfo>"),
         Manifest::UnknownLevel, std::nullopt},
        {"<assembly xmlns='urn:schemas-microsoft-com:asm.v1'><trustInfo></assembly>", Manifest::Malformed, std::nullopt},
        {"<a:assembly/>", Manifest::Malformed, std::nullopt},  // an undeclared prefix
    };
    for (const auto& c : cases) {
        RequestedLevel read = ReadRequestedLevel(Bytes(c.manifest));
        EXPECT_EQ(read.manifest, c.expected) << c.manifest << ": " << read.problem;
        EXPECT_EQ(read.level, c.level) << c.manifest;
    }
}

TEST(BundleManifest, IsAMakersManifestThatPassesItsOwnRulesAndNamesItsLevel)
{
    for (Level level : {Level::AsInvoker, Level::HighestAvailable, Level::RequireAdministrator}) {
        std::vector<std::uint8_t> manifest = Bytes(BundleManifest(level));
        EXPECT_EQ(MakersManifestProblem(manifest), std::nullopt) << ExecutionLevelName(level);
        RequestedLevel read = ReadRequestedLevel(manifest);
        EXPECT_EQ(read.level, level) << ExecutionLevelName(level);
    }
}

}  // namespace
}  // namespace sfxpack
