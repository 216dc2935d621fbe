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

}  // namespace
}  // namespace sfxpack
