// What --execution-level auto tells the maker, as values: the warnings about setup.exe and the decision.
#include <gtest/gtest.h>

#include "packer/pe/level_plan.h"

namespace sfxpack {
namespace {

using Kind = InstallerFacts::Kind;
using Manifest = InstallerFacts::Manifest;

TEST(LevelPlan, MissingInstaller_IsWarnedAboutOnlyWhereTheCallerHasNotSaidIt)
{
    InstallerFacts missing;
    LevelPlan embed = PlanAutoLevel(missing, "out.exe", true);
    ASSERT_EQ(embed.warnings.size(), 1u);
    EXPECT_EQ(embed.warnings[0].kind, InstallerWarning::Missing);
    EXPECT_EQ(embed.warnings[0].subject, "out.exe");
    EXPECT_TRUE(PlanAutoLevel(missing, "out.exe", false).warnings.empty()) << "create says it of the payload";
}

TEST(LevelPlan, Decision_IsANoteNamingTheBundleWithTheLevelAndWhy)
{
    InstallerFacts setup{Kind::Pe32, Manifest::WithLevel, ExecutionLevel::HighestAvailable, ""};
    LevelPlan plan = PlanAutoLevel(setup, "out.exe", true);
    EXPECT_EQ(plan.level, ExecutionLevel::HighestAvailable);
    EXPECT_TRUE(plan.warnings.empty()) << plan.warnings[0].message;
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_EQ(plan.notes[0].kind, LevelNote::Decision);
    EXPECT_EQ(plan.notes[0].subject, "out.exe");
    EXPECT_EQ(plan.notes[0].message.rfind("execution level highestAvailable: ", 0), 0u) << plan.notes[0].message;
}

TEST(LevelPlan, InstallerThatIsNoProgram_IsWarnedAboutByItsOwnKindAlone)
{
    InstallerFacts text{Kind::NotPe, Manifest::None, std::nullopt, "no MZ signature"};
    LevelPlan plan = PlanAutoLevel(text, "out.exe", true);
    ASSERT_EQ(plan.warnings.size(), 1u) << "no second warning that setup.exe is missing";
    EXPECT_EQ(plan.warnings[0].kind, InstallerWarning::NotAProgram);
    EXPECT_NE(plan.warnings[0].message.find("no MZ signature"), std::string::npos) << plan.warnings[0].message;
}

TEST(LevelPlan, ConsoleInstaller_IsWarnedAboutBesideTheLevelAndItsOtherWarnings)
{
    struct Case {
        const char* what;
        InstallerFacts setup;
        std::size_t otherWarnings;
    };
    const Case cases[] = {
        {"32-bit, level named", {Kind::Pe32, Manifest::WithLevel, ExecutionLevel::AsInvoker, "", true}, 0},
        {"64-bit, no manifest", {Kind::Pe64, Manifest::None, std::nullopt, "", true}, 0},
        {"resources unreadable", {Kind::Pe32, Manifest::Unreadable, std::nullopt, "bad tree", true}, 1},
    };
    for (const Case& c : cases) {
        LevelPlan plan = PlanAutoLevel(c.setup, "out.exe", true);
        ASSERT_EQ(plan.warnings.size(), c.otherWarnings + 1) << c.what;
        const Finding<InstallerWarning>& warning = plan.warnings.back();
        EXPECT_EQ(warning.kind, InstallerWarning::ConsoleProgram) << c.what;
        EXPECT_EQ(warning.subject, "out.exe") << c.what;
        EXPECT_EQ(warning.message.rfind("setup.exe is a console program: ", 0), 0u) << warning.message;
        EXPECT_NE(warning.message.find("console window"), std::string::npos)
            << "what the user sees: " << warning.message;
        ASSERT_EQ(plan.notes.size(), 1u) << c.what << ": the decision is still a note";
    }
}

TEST(LevelPlan, ConsoleInstallerWarning_StandsAloneForAGivenLevelAndIsSilentForAGuiProgram)
{
    InstallerFacts console{Kind::Pe32, Manifest::None, std::nullopt, "", true};
    std::optional<Finding<InstallerWarning>> warning = ConsoleInstallerWarning(console, "out.exe");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->kind, InstallerWarning::ConsoleProgram);
    InstallerFacts gui{Kind::Pe32, Manifest::None, std::nullopt, "", false};
    EXPECT_FALSE(ConsoleInstallerWarning(gui, "out.exe"));
    EXPECT_TRUE(PlanAutoLevel(gui, "out.exe", true).warnings.empty()) << "a GUI setup.exe gets only the decision";
    EXPECT_FALSE(ConsoleInstallerWarning(InstallerFacts{}, "out.exe")) << "no setup.exe, nothing to see";
}

}  // namespace
}  // namespace sfxpack
