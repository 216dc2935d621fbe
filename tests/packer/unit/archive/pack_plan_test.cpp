// What create will pack, decided as a value: the stored form of each file, every refusal, the warnings.
#include <gtest/gtest.h>

#include <filesystem>

#include "packer/archive/bundle_limits.h"
#include "packer/archive/pack_plan.h"
#include "packer/io/file_time.h"
#include "fixtures/temp_folder.h"

namespace sfxpack {
namespace {

// Lists payloads by hand, plans them with PlanPack and checks the plan's members, totals, refusals
// and warnings, with no archive written. PlannedPayload keeps the listing and backs each listed
// file with a small one in its temporary folder. Before planning, a test may change a listed size,
// time or permission, or add errors and warnings as the walk would. Findings are compared by kind,
// in order, through KindsOf, and then by subject or message.
constexpr std::int64_t kSomeTime = 1600000000;  // 2020-09-13

// A payload listed as the walk would list it. Each file's content is a real file (the plan checks that each
// can be opened), kept under a plain name of its own, so that the names listed may go beyond ASCII without
// the test making such names on the disk it runs on (mingw's std::filesystem under wine64 cannot).
class PlannedPayload {
public:
    // Lists the file at `relative` ('/'-separated) with `content`.
    PayloadFile& Add(const std::string& relative, const std::string& content = "x")
    {
        PayloadFile file;
        // Splits at each '/': "docs/guide.txt" gives "docs" from 0 to 4, then "guide.txt" from 5.
        // After the last part find returns npos, substr stops at the end of the string and the
        // loop ends before the wrapped start is used.
        for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = relative.find('/', start);
            file.components.push_back(relative.substr(start, end - start));
        }
        file.relativePath = relative;
        // The count of files listed so far is the name on disk, "0" for the first. Names such as
        // "A.txt" and "a.txt" thus cannot overwrite each other on a disk that ignores case.
        file.sourcePath = folder_.Write(std::to_string(payload.files.size()), content);
        file.size = content.size();
        file.modified = {kSomeTime, 0};
        payload.files.push_back(std::move(file));
        // The reference points into the vector, and a later Add may move its elements: change the
        // file at once and do not keep the reference.
        return payload.files.back();
    }
    // Lists a file that is not there to be opened.
    void AddMissing(const std::string& relative)
    {
        // Made and then removed, so that the listing and the numbering of the later sources stay
        // as for other files.
        Add(relative);
        std::filesystem::remove(payload.files.back().sourcePath);
    }
    // Planning leaves the payload unchanged, so one payload can be planned again under other
    // options or another code page.
    PackPlan Plan(const PackOptions& options = {}, unsigned codePage = 932) const
    {
        // The temporary folder is passed as the payload's own folder, which is the subject of
        // findings about the payload as a whole.
        return PlanPack(payload, Folder(), *CodePage::Open(codePage), options);
    }
    std::string Folder() const { return folder_.Path().string(); }
    std::string SourceOf(std::size_t index) const { return payload.files[index].sourcePath; }

    // Public, so that tests can add the walk's errors and warnings directly.
    Payload payload;

private:
    TempFolder folder_;
};

// Reduces findings to their kinds in the order reported, so that one comparison checks how many
// there are, which, and in what order.
template <typename Kind>
std::vector<Kind> KindsOf(const Findings<Kind>& findings)
{
    std::vector<Kind> kinds;
    for (const Finding<Kind>& finding : findings)
        kinds.push_back(finding.kind);
    return kinds;
}

TEST(PackPlan, Members_AreTheFilesAsStoredInPayloadOrder)
{
    PlannedPayload payload;
    payload.Add("setup.exe", "MZ");
    payload.Add("docs/guide.txt", "guide");
    PackPlan plan = payload.Plan();

    // The streamed message is evaluated only when the check fails, so refusals[0] is not read
    // while the list is empty. The warnings check below relies on the same.
    ASSERT_FALSE(plan.Refused()) << plan.refusals[0].message;
    ASSERT_EQ(plan.members.size(), 2u);
    EXPECT_EQ(plan.members[0].storedName, "setup.exe");
    EXPECT_EQ(plan.members[1].storedName, "docs\\guide.txt") << "folders are joined by backslashes";
    EXPECT_EQ(plan.members[1].sourcePath, payload.SourceOf(1));
    EXPECT_EQ(plan.members[1].attributes, kAttributeArchive);
    EXPECT_EQ(plan.members[1].lastWriteTime, *FileTimeFromUnix({kSomeTime, 0}));
    // 2 bytes of "MZ" and 5 of "guide": file contents only, without what the archive adds around
    // them.
    EXPECT_EQ(plan.dataBytes, 7u);
    EXPECT_EQ(plan.archiveLength, ArchiveLength(plan.members));
    // The installer is given as its path on disk, not as its stored name.
    EXPECT_EQ(plan.installer, payload.SourceOf(0));
    EXPECT_TRUE(plan.warnings.empty()) << plan.warnings[0].message;
}

TEST(PackPlan, Options_CapTheTimesAndKeepReadOnlyOnlyWhenAsked)
{
    PlannedPayload payload;
    payload.Add("setup.exe").ownerMayWrite = false;
    // One hour before the file's time, so that the cap has something to change.
    const std::uint32_t epoch = kSomeTime - 3600;

    PackPlan asked = payload.Plan({epoch, true, kDefaultTempPathLength});
    ASSERT_FALSE(asked.Refused());
    EXPECT_EQ(asked.members[0].attributes, kAttributeArchive | kAttributeReadOnly);
    EXPECT_EQ(asked.members[0].lastWriteTime, *FileTimeFromUnix({epoch, 0})) << "a time after the epoch is capped";

    // The file still lacks its owner's write permission here; only the options differ from the
    // plan above.
    PackPlan plain = payload.Plan();
    EXPECT_EQ(plain.members[0].attributes, kAttributeArchive) << "read-only is stored only with --keep-readonly";
    EXPECT_EQ(plain.members[0].lastWriteTime, *FileTimeFromUnix({kSomeTime, 0}));
}

TEST(PackPlan, EveryFileThatCannotBeStored_IsRefusedInPayloadOrderAndNothingIsSaidAboutUse)
{
    PlannedPayload payload;
    // This file is fine by itself: it is here so that the next name, equal to it but for case, has
    // something to clash with.
    payload.Add("A.txt");
    payload.Add("a.txt");
    payload.Add("caf\xC3\xA9.txt");  // é, which code page 932 cannot hold
    payload.AddMissing("gone.txt");
    // One second before 1601 begins, where FILETIME starts counting, so there is no value to store
    // for it.
    payload.Add("old.txt").modified = {-kSecondsFrom1601To1970 - 1, 0};
    payload.payload.errors.push_back({payload.Folder() + "/locked", "cannot be examined: Permission denied"});
    PackPlan plan = payload.Plan();  // no setup.exe: a warning, were it packed

    using R = PackRefusal;
    // The walk's error was added last but is reported first. The other four follow the listing:
    // a.txt, café.txt, gone.txt, old.txt.
    EXPECT_EQ(KindsOf(plan.refusals),
              (std::vector<R>{R::Unreadable, R::SameName, R::BadName, R::Unreadable, R::BadTime}));
    ASSERT_EQ(plan.refusals.size(), 5u);
    EXPECT_EQ(plan.refusals[0].subject, payload.Folder() + "/locked") << "the walk's own errors come first";
    EXPECT_EQ(plan.refusals[1].subject, payload.SourceOf(1)) << "the second of two names is the one refused";
    EXPECT_NE(plan.refusals[1].message.find(payload.SourceOf(0)), std::string::npos) << plan.refusals[1].message;
    EXPECT_EQ(plan.refusals[3].subject, payload.SourceOf(3));
    EXPECT_EQ(plan.refusals[4].subject, payload.SourceOf(4));
    EXPECT_TRUE(plan.warnings.empty()) << "warnings about the use of a bundle that is not made: "
                                       << plan.warnings[0].message;
}

TEST(PackPlan, NameThatCodePageCannotHold_IsRefusedUnderItButNotUnderAnother)
{
    PlannedPayload payload;
    // Listed names are UTF-8: 0xC3 0xA9 is é, which code page 1252 has and 932 lacks.
    payload.Add("caf\xC3\xA9.txt");
    EXPECT_EQ(KindsOf(payload.Plan().refusals), std::vector<PackRefusal>{PackRefusal::BadName});
    EXPECT_FALSE(payload.Plan({}, 1252).Refused());
}

TEST(PackPlan, PayloadWithNothingToPack_IsRefusedByItsFolderUnlessTheWalkSaidWhy)
{
    PlannedPayload empty;
    PackPlan plan = empty.Plan();
    ASSERT_EQ(KindsOf(plan.refusals), std::vector<PackRefusal>{PackRefusal::Nothing});
    EXPECT_EQ(plan.refusals[0].subject, empty.Folder());

    // The payload is still empty; only the error is new, and it replaces the Nothing refusal
    // instead of joining it.
    empty.payload.errors.push_back({empty.Folder() + "/locked", "cannot be examined"});
    EXPECT_EQ(KindsOf(empty.Plan().refusals), std::vector<PackRefusal>{PackRefusal::Unreadable})
        << "a payload that could not be read whole is refused for that, not for being empty";
}

TEST(PackPlan, RoomBelowTemp_AppliesOnlyToABundleThatUnpacksIntoItsWorkDirectory)
{
    // 3 folders of 50 and a file: 158 bytes, which a %TEMP% of 69 bytes leaves room for and one of 120 does not.
    const std::string deep = std::string(50, 'd') + "/" + std::string(50, 'e') + "/" + std::string(50, 'f') + "/g.txt";
    // The name needs 3 * 51 + 5 = 158 bytes, more than its folder with the search suffix, 152 + 4
    // = 156. The work directory leaves 252 - 69 = 183 bytes in the first plan and 252 - 120 = 132
    // in the second.
    PlannedPayload installer;
    installer.Add("setup.exe");
    installer.Add(deep);
    EXPECT_FALSE(installer.Plan({std::nullopt, false, 69}).Refused());
    PackPlan refused = installer.Plan({std::nullopt, false, 120});
    ASSERT_EQ(KindsOf(refused.refusals), std::vector<PackRefusal>{PackRefusal::NoRoom});
    EXPECT_EQ(refused.refusals[0].subject, installer.SourceOf(1));
    EXPECT_FALSE(installer.Plan({std::nullopt, false, 0}).Refused()) << "0 turns the work directory's rule off";

    PlannedPayload folderOnly;
    folderOnly.Add(deep);
    EXPECT_FALSE(folderOnly.Plan({std::nullopt, false, 120}).Refused())
        << "without setup.exe the bundle unpacks only into a folder, where a name has its full 259 bytes";
}

TEST(PackPlan, FolderTooLongForTheLaunchersSearch_IsRefusedEvenWithoutAnInstaller)
{
    PlannedPayload payload;
    // The folder is 200 + 1 + 55 = 256 bytes, and the search suffix makes it 260, one over 259.
    // The whole name has only 258 bytes, so it is the folder that is refused, not the length of
    // the name.
    payload.Add(std::string(200, 'x') + "/" + std::string(55, 'y') + "/f");
    PackPlan plan = payload.Plan();
    EXPECT_EQ(KindsOf(plan.refusals), std::vector<PackRefusal>{PackRefusal::NoRoom});
}

TEST(PackPlan, ArchiveBeyondTheLaunchersLimit_IsRefusedByTheFolder)
{
    PlannedPayload payload;
    payload.Add("setup.exe");
    // A file of the whole limit, with the byte of setup.exe beside it, takes the archive past the
    // limit, while the file on disk holds a single byte.
    payload.Add("big.bin").size = kLauncherArchiveLimit;  // listed so; the plan reads no content
    PackPlan plan = payload.Plan();
    ASSERT_EQ(KindsOf(plan.refusals), std::vector<PackRefusal>{PackRefusal::TooLarge});
    EXPECT_EQ(plan.refusals[0].subject, payload.Folder());
    EXPECT_EQ(plan.refusals[0].message, *ArchiveLengthProblem(plan.archiveLength));
}

TEST(PackPlan, Warnings_TheWalksFirstThenNoInstallerThenOneForAllNamesOutsideAscii)
{
    PlannedPayload payload;
    payload.payload.warnings.push_back({payload.Folder() + "/link", "is a symbolic link: skipped"});
    payload.Add("readme.txt");
    payload.Add("\xE6\x97\xA5\xE6\x9C\xAC.txt");  // 日本, which code page 932 holds
    payload.Add("\xE8\xAA\x9E/a.txt");
    payload.Add("\xE8\xAA\x9E/b.txt");
    PackPlan plan = payload.Plan();

    using W = PackWarning;
    ASSERT_EQ(KindsOf(plan.warnings), (std::vector<W>{W::Skipped, W::NoInstaller, W::NamesOutsideAscii}));
    EXPECT_EQ(plan.warnings[0].subject, payload.Folder() + "/link");
    EXPECT_EQ(plan.warnings[1].subject, payload.Folder());
    EXPECT_EQ(plan.warnings[2].subject, payload.SourceOf(1)) << "the first such name stands for all";
    // Files are counted, not distinct names: 日本.txt is the first, and the folder 語 counts once for
    // each of the two files in it.
    EXPECT_NE(plan.warnings[2].message.find("this name and 2 others use"), std::string::npos)
        << plan.warnings[2].message;
    EXPECT_NE(plan.warnings[2].message.find("code page is 932"), std::string::npos) << plan.warnings[2].message;
    EXPECT_FALSE(plan.installer);
}

}  // namespace
}  // namespace sfxpack
