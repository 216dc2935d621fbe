// What --execution-level auto tells the maker, as values: the warnings about setup.exe and the decision.
#include <gtest/gtest.h>

#include "packer/pe/level_plan.h"

namespace sfxpack {
namespace {

using Kind = InstallerFacts::Kind;
using Manifest = InstallerFacts::Manifest;

// Checks the advice given on a bundle's execution level, from hand-built InstallerFacts and
// without a real setup.exe. PlanAutoLevel derives the level from the facts and returns it with
// warnings and a note; PlanGivenLevel takes a level already chosen and returns only warnings.
// ConsoleInstallerWarning is tested alone and through PlanAutoLevel, where its warning comes last.
// Several tests index into the warnings, so their order is part of what is checked, as are the
// opening words of some messages.
TEST(LevelPlan, MissingInstaller_IsWarnedAboutOnlyWhereTheCallerHasNotSaidIt)
{
    // Facts left at their defaults stand for a payload without setup.exe, as the Missing warning
    // below confirms.
    InstallerFacts missing;
    LevelPlan embed = PlanAutoLevel(missing, "out.exe", true);
    ASSERT_EQ(embed.warnings.size(), 1u);
    EXPECT_EQ(embed.warnings[0].kind, InstallerWarning::Missing);
    EXPECT_EQ(embed.warnings[0].subject, "out.exe");
    // The last argument decides whether the missing installer is reported here, so that one
    // command does not say it twice.
    EXPECT_TRUE(PlanAutoLevel(missing, "out.exe", false).warnings.empty()) << "create says it of the payload";
}

TEST(LevelPlan, Decision_IsANoteNamingTheBundleWithTheLevelAndWhy)
{
    // The facts are filled in by position: kind, manifest, level, the problem found, why the
    // program cannot start, uiAccess, one more flag, then console, which is left at its default
    // here. A member added in the middle would shift the neighbouring flags without a compile
    // error.
    InstallerFacts setup{Kind::Pe32, Manifest::WithLevel, ExecutionLevel::HighestAvailable, "", "", false, false};
    LevelPlan plan = PlanAutoLevel(setup, "out.exe", true);
    EXPECT_EQ(plan.level, ExecutionLevel::HighestAvailable);
    // warnings[0] is evaluated only if the expectation fails, so an empty list is not indexed.
    EXPECT_TRUE(plan.warnings.empty()) << plan.warnings[0].message;
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_EQ(plan.notes[0].kind, LevelNote::Decision);
    EXPECT_EQ(plan.notes[0].subject, "out.exe");
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with the text. The level must be spelt as in a manifest.
    EXPECT_EQ(plan.notes[0].message.rfind("execution level highestAvailable: ", 0), 0u) << plan.notes[0].message;
}

TEST(LevelPlan, InstallerThatIsNoProgram_IsWarnedAboutByItsOwnKindAlone)
{
    InstallerFacts text{Kind::NotPe, Manifest::None, std::nullopt, "no MZ signature", "", false, false};
    LevelPlan plan = PlanAutoLevel(text, "out.exe", true);
    ASSERT_EQ(plan.warnings.size(), 1u) << "no second warning that setup.exe is missing";
    EXPECT_EQ(plan.warnings[0].kind, InstallerWarning::NotAProgram);
    // The problem text from the facts must reach the maker inside the warning.
    EXPECT_NE(plan.warnings[0].message.find("no MZ signature"), std::string::npos) << plan.warnings[0].message;
}

// `warned` is the exact list of kinds in order, so an unexpected extra warning fails the case as a
// missing one does.
struct GivenCase {
    const char* what;
    InstallerFacts setup;
    ExecutionLevel given;
    std::vector<InstallerWarning> warned;
};

// A level given for the bundle below what setup.exe will need, whichever way setup.exe comes to need it;
// and what no level helps, said whatever the level.
TEST(LevelPlan, GivenLevel_IsWarnedAboutWhereSetupExeWillNeedMore)
{
    using W = InstallerWarning;
    using L = ExecutionLevel;
    // The cases without a manifest differ only in bitness: Windows applies installer detection to
    // 32-bit programs alone, so Pe32 needs more than asInvoker and Pe64 does not. A missing
    // setup.exe brings no warning here. The DLL and uiAccess cases ask for asInvoker and get it,
    // so their warnings cannot come from the level.
    for (const GivenCase& c : {
             GivenCase{"asInvoker below requireAdministrator",
                       {Kind::Pe32, Manifest::WithLevel, L::RequireAdministrator, "", "", false, false}, L::AsInvoker, {W::LevelTooLow}},
             GivenCase{"highestAvailable below requireAdministrator",
                       {Kind::Pe64, Manifest::WithLevel, L::RequireAdministrator, "", "", false, false}, L::HighestAvailable,
                       {W::LevelTooLow}},
             GivenCase{"asInvoker below installer detection",
                       {Kind::Pe32, Manifest::None, std::nullopt, "", "", false, false}, L::AsInvoker, {W::LevelTooLow}},
             GivenCase{"requireAdministrator above asInvoker",
                       {Kind::Pe32, Manifest::WithLevel, L::AsInvoker, "", "", false, false}, L::RequireAdministrator, {}},
             GivenCase{"the same level", {Kind::Pe64, Manifest::WithLevel, L::HighestAvailable, "", "", false, false},
                       L::HighestAvailable, {}},
             GivenCase{"a 64-bit program without a manifest", {Kind::Pe64, Manifest::None, std::nullopt, "", "", false, false},
                       L::AsInvoker, {}},
             GivenCase{"no setup.exe", {}, L::AsInvoker, {}},
             GivenCase{"a DLL", {Kind::Pe32, Manifest::WithLevel, L::AsInvoker, "", "is a DLL", false, false}, L::AsInvoker,
                       {W::CannotStart}},
             GivenCase{"uiAccess", {Kind::Pe32, Manifest::WithLevel, L::AsInvoker, "", "", true, false}, L::AsInvoker,
                       {W::UiAccess}},
         }) {
        // The third argument is the maker's own wording for where the level came from; the message
        // repeats it, as checked below.
        Findings<InstallerWarning> warnings = PlanGivenLevel(c.setup, c.given, "--execution-level x", "out.exe");
        std::vector<InstallerWarning> kinds;
        for (const auto& warning : warnings)
            kinds.push_back(warning.kind);
        // The kinds are compared without stopping the test, so the message has to allow for an
        // empty list.
        EXPECT_EQ(kinds, c.warned) << c.what << (warnings.empty() ? "" : ": " + warnings[0].message);
        for (const auto& warning : warnings)
            if (warning.kind == W::LevelTooLow) {
                EXPECT_NE(warning.message.find("--execution-level x makes the bundle run "), std::string::npos)
                    << warning.message;
                // 740 is the error CreateProcess returns when a program needs elevation that its
                // caller lacks.
                EXPECT_NE(warning.message.find("ERROR_ELEVATION_REQUIRED (740)"), std::string::npos) << warning.message;
            }
    }
}

TEST(LevelPlan, AutoLevel_SaysWhatNoLevelHelps)
{
    InstallerFacts efi{Kind::Pe64, Manifest::None, std::nullopt, "", "is an EFI application (subsystem 10)", true, false};
    LevelPlan plan = PlanAutoLevel(efi, "out.exe", true);
    ASSERT_EQ(plan.warnings.size(), 2u);
    // The reason in the facts carries its own verb, "is an EFI application", and the message puts
    // "setup.exe " before it.
    EXPECT_EQ(plan.warnings[0].message.rfind("setup.exe is an EFI application (subsystem 10); the bundle will unpack", 0),
              0u) << plan.warnings[0].message;
    EXPECT_EQ(plan.warnings[1].kind, InstallerWarning::UiAccess);
}

TEST(LevelPlan, ConsoleInstaller_IsWarnedAboutBesideTheLevelAndItsOtherWarnings)
{
    struct Case {
        const char* what;
        InstallerFacts setup;
        // How many warnings the facts cause apart from the console one. Unreadable resources cause
        // one, so that plan must hold 1 + 1 = 2.
        std::size_t otherWarnings;
    };
    const Case cases[] = {
        {"32-bit, level named", {Kind::Pe32, Manifest::WithLevel, ExecutionLevel::AsInvoker, "", "", false, false, true}, 0},
        {"64-bit, no manifest", {Kind::Pe64, Manifest::None, std::nullopt, "", "", false, false, true}, 0},
        {"resources unreadable", {Kind::Pe32, Manifest::Unreadable, std::nullopt, "bad tree", "", false, false, true}, 1},
    };
    for (const Case& c : cases) {
        LevelPlan plan = PlanAutoLevel(c.setup, "out.exe", true);
        ASSERT_EQ(plan.warnings.size(), c.otherWarnings + 1) << c.what;
        // The count asserted above is at least one, so back() has an element to refer to.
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
    InstallerFacts console{Kind::Pe32, Manifest::None, std::nullopt, "", "", false, false, true};
    std::optional<Finding<InstallerWarning>> warning = ConsoleInstallerWarning(console, "out.exe");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->kind, InstallerWarning::ConsoleProgram);
    InstallerFacts gui{Kind::Pe32, Manifest::None, std::nullopt, "", "", false, false, false};
    EXPECT_FALSE(ConsoleInstallerWarning(gui, "out.exe"));
    // The same facts with asInvoker given would bring LevelTooLow; here the plan picks the level
    // itself, so nothing falls short.
    EXPECT_TRUE(PlanAutoLevel(gui, "out.exe", true).warnings.empty()) << "a GUI setup.exe gets only the decision";
    EXPECT_FALSE(ConsoleInstallerWarning(InstallerFacts{}, "out.exe")) << "no setup.exe, nothing to see";
}

}  // namespace
}  // namespace sfxpack
