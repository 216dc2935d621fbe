// The room rule of the launcher's work directory, as sfxpack applies it.
#include <gtest/gtest.h>

#include "packer/archive/work_directory_room.h"

namespace sfxpack {
namespace {

// Checks the room arithmetic at its exact boundaries. A name needs the larger of its own length
// and its deepest folder's length plus 4 bytes of search suffix; the work directory leaves 252
// bytes less the length of %TEMP%. The problem messages and the longest tolerated %TEMP% follow
// from these two numbers. Names are bytes in a code page, and a 0x5C that ends a double-byte
// character is no separator, so the functions that measure names take the code page too.
struct RoomCase {
    const char* description;
    std::string name;
    // Counted in bytes of the code page, not in characters.
    std::size_t needed;
};

TEST(WorkDirectoryRoom, RoomNeeded_IsTheNameOrItsDeepestFolderWithTheSearchSuffix)
{
    CodePage japanese = *CodePage::Open(932);
    // The larger number decides: a folder of 100 needs 100 + 4 = 104, more than its whole name of
    // 102, while "f\" and 100 bytes need 102, more than 1 + 4. Two double-byte characters and "\x"
    // need 4 + 4 = 8, more than the name's 6.
    for (const RoomCase& c : {
             RoomCase{"a plain name", "setup.exe", 9},
             RoomCase{"a short file in a long folder", std::string(100, 'f') + "\\x", 104},
             RoomCase{"a long file in a short folder", "f\\" + std::string(100, 'x'), 102},
             RoomCase{"a trail byte 0x5C separates nothing", "\x95\x5C\x95\x5C", 4},
             RoomCase{"a folder after double-byte characters", "\x95\x5C\x95\x5C\\x", 8},
             RoomCase{"a lead byte before a real separator's position", "a\x95\\b", 4},
             RoomCase{"a trail byte that could lead ends its character", "\x88\x9F\\x", 6},
             RoomCase{"characters of lead-like trail bytes, then a folder", "\x88\x9F\x88\x9F\\x", 8},
         })
        EXPECT_EQ(RoomNeededBy(c.name, japanese), c.needed) << c.description;
    CodePage western = *CodePage::Open(1252);
    // 52 under both code pages, for different reasons: 1252 sees a folder of one byte, which needs
    // only 1 + 4 = 5, and 932 sees no folder at all. The whole name of 2 + 50 bytes decides each
    // time.
    EXPECT_EQ(RoomNeededBy("\x95\\" + std::string(50, 'x'), western), 52u) << "1252 has no lead bytes";
    EXPECT_EQ(RoomNeededBy("\x95\\" + std::string(50, 'x'), japanese), 52u) << "the whole name is still needed";
    EXPECT_EQ(RoomNeededBy("\x95\\\\" + std::string(50, 'x'), japanese), 53u) << "after a trail byte comes a separator";
}

TEST(WorkDirectoryRoom, DefaultTempPath_LeavesRoomFor183Bytes)
{
    EXPECT_EQ(RoomInWorkDirectory(kDefaultTempPathLength), 183u) << "252 - 69";
    EXPECT_EQ(RoomInWorkDirectory(249), 3u);
    // Not 252 - 250 = 2: the work directory itself must fit first. 249 + 6 for SPSnnn + 4 for the
    // suffix is 259, and one byte more is too long.
    EXPECT_FALSE(RoomInWorkDirectory(250)) << "no room for SPSnnn and the search suffix";
    // 252 - 1 would be 251, but the bound of the work directory itself caps it at 249.
    EXPECT_EQ(LongestTempPathLeaving(1), 249u);
}

TEST(WorkDirectoryRoom, Problem_NamesTheLengthAndTheRoom)
{
    CodePage japanese = *CodePage::Open(932);
    EXPECT_FALSE(WorkDirectoryRoomProblem(std::string(183, 'n'), 69, japanese));
    std::optional<std::string> over = WorkDirectoryRoomProblem(std::string(184, 'n'), 69, japanese);
    ASSERT_TRUE(over);
    EXPECT_EQ(*over, "its name is 184 bytes long, but below a %TEMP% of 69 bytes the launcher's work directory "
                     "leaves room for 183 (shorten it, or see --temp-path-length)");
    // The whole name, 182 bytes, would fit into 183; the folder with its suffix, 180 + 4 = 184,
    // does not, so the message must speak of the folder.
    std::optional<std::string> folder = WorkDirectoryRoomProblem(std::string(180, 'f') + "\\x", 69, japanese);
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->find("passes through a folder of 180 bytes"), std::string::npos) << *folder;
}

TEST(WorkDirectoryRoom, LongestTempPath_FollowsTheNeediestName)
{
    CodePage japanese = *CodePage::Open(932);
    EXPECT_EQ(LongestTempPathTolerated({"setup.exe"}, japanese), 243u) << "252 - 9";
    // The name of 183 bytes outweighs the 9 of setup.exe: 252 - 183 = 69.
    EXPECT_EQ(LongestTempPathTolerated({"setup.exe", std::string(183, 'n')}, japanese), 69u);
    EXPECT_EQ(LongestTempPathTolerated({std::string(200, 'f') + "\\x"}, japanese), 48u) << "252 - 204";
    EXPECT_EQ(LongestTempPathTolerated({"a"}, japanese), 249u) << "bounded by the work directory itself";
    // 252 - 253 would go below zero, so the result is empty and not a wrapped, huge length.
    EXPECT_FALSE(LongestTempPathTolerated({std::string(253, 'n')}, japanese)) << "no temporary path is short enough";
}

TEST(WorkDirectoryRoom, BundleTempPath_OnlyABundleWithSetupExeAtItsTopIsBoundByTheWorkDirectory)
{
    CodePage japanese = *CodePage::Open(932);
    EXPECT_EQ(BundleTempPathTolerated({"SETUP.EXE", "data.bin"}, japanese), 243u) << "the installer in any case";
    // This asks whether the optional is empty. One that holds 0 counts as true, so callers must
    // test for a value before they read the number.
    EXPECT_FALSE(BundleTempPathTolerated({"data.bin", "sub\\setup.exe"}, japanese))
        << "setup.exe below the top is not started: any %TEMP% will do";
    EXPECT_FALSE(BundleTempPathTolerated({}, japanese));
    EXPECT_EQ(BundleTempPathTolerated({"setup.exe", std::string(253, 'n')}, japanese), 0u)
        << "a bundle whose names fit below no %TEMP% tolerates none, which is not the same as any";
}

TEST(WorkDirectoryRoom, FolderTooLongForTheSearchSuffixEvenInAFolderOfOnesChoice_IsAProblem)
{
    CodePage japanese = *CodePage::Open(932);
    EXPECT_FALSE(FolderRoomProblem(std::string(255, 'f') + "\\x", japanese)) << "255 + 4 = 259 fits";
    // 256 + 4 = 260, one byte over the 259 that a path may have.
    std::optional<std::string> over = FolderRoomProblem(std::string(256, 'f') + "\\x", japanese);
    ASSERT_TRUE(over);
    EXPECT_NE(over->find("a folder of 256 bytes"), std::string::npos) << *over;
    EXPECT_FALSE(FolderRoomProblem(std::string(259, 'n'), japanese)) << "a long file name needs no search";
}

TEST(WorkDirectoryRoom, RoomProblem_TheWorkDirectorysRuleAppliesOnlyWithAnInstallerAndALength)
{
    CodePage japanese = *CodePage::Open(932);
    // 200 bytes fit the general bound of 259, so only the work directory's rule can refuse this
    // name.
    const std::string name(200, 'n');
    EXPECT_TRUE(RoomProblem(name, true, 120, japanese)) << "below 120 bytes the work directory leaves 132";
    EXPECT_FALSE(RoomProblem(name, false, 120, japanese)) << "without setup.exe it unpacks only into a folder";
    EXPECT_FALSE(RoomProblem(name, true, 0, japanese)) << "0 turns the work directory's rule off";
    const std::string deepFolder = std::string(256, 'f') + "\\x";
    EXPECT_TRUE(RoomProblem(deepFolder, false, 120, japanese)) << "no folder holds what the clean-up cannot search";
    // A length of 0 turns off the work directory's rule alone; the folder's 256 + 4 bytes still
    // exceed 259.
    EXPECT_TRUE(RoomProblem(deepFolder, true, 0, japanese));
}

}  // namespace
}  // namespace sfxpack
