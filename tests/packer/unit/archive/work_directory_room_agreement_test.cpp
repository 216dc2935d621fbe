// The packer's prediction of which names unpack into the launcher's work directory, against the launcher
// itself on the simulated Windows: for each temporary path length and name, sfxpack's verdict must be
// what EnterWorkDirectory and ExtractArchive do.
#include "launcher_test.h"

#include "archive/extract.h"
#include "archive_builder.h"
#include "workarea/work_directory.h"

#include "packer/archive/work_directory_room.h"
#include "packer/payload/code_page.h"

#include <string>
#include <vector>

namespace {

using sfxpack::CodePage;

// A temporary path of exactly `length` bytes, its closing backslash included.
std::string TempPathOfLength(std::size_t length)
{
    return length <= 3 ? std::string("C:\\") : PathOfLength(length - 1) + "\\";
}

// `length` bytes of name: folders of 20 bytes ("ffff...\"), then a file name.
std::string NameOfLength(std::size_t length)
{
    std::string name(length, 'n');
    for (std::size_t i = 19; i + 1 < length; i += 20)
        name[i] = '\\';
    return name;
}

// A single folder of `folderLength` bytes holding a one-byte file.
std::string FolderOfLength(std::size_t folderLength)
{
    return std::string(folderLength, 'f') + "\\x";
}

// A name of `length` bytes made of "表" (0x95 0x5C): every second byte is a backslash that separates nothing.
std::string ShiftJisNameOfLength(std::size_t length)
{
    std::string name;
    while (name.size() + 2 <= length)
        name += "\x95\x5C";
    if (name.size() < length)
        name += "x";
    return name;
}

// A name of `length` bytes made of "亜" (0x88 0x9F), whose trail byte is in the lead bytes' range too: only
// the state that a character ends after its trail byte finds the separator that follows. An odd length
// starts with "x", so that a double-byte character always comes right before what follows.
std::string LeadLikeTrailNameOfLength(std::size_t length)
{
    std::string name(length % 2, 'x');
    while (name.size() + 2 <= length)
        name += "\x88\x9F";
    return name;
}

bool LauncherUnpacks(std::size_t tempLength, const std::string& name)
{
    sim::Reset();
    TempPath[0] = WorkDirectory[0] = SavedDirectory[0] = 0;
    sim::SetCodePage(932);
    std::string temp = TempPathOfLength(tempLength);
    if (tempLength > 3)
        sim::AddDirectory(temp);
    sim::SetTempPath(temp);
    if (!EnterWorkDirectory())
        return false;
    std::vector<uint8_t> archive = ArchiveBuilder().File(name, "data").Resource();
    bool unpacked = ExtractArchive(archive.data(), (DWORD)archive.size(), RoomForNamesInWorkDirectory()) == 0;
    LeaveWorkDirectory();
    return unpacked;
}

class WorkDirectoryRoomAgreement : public LauncherTest {
protected:
    CodePage japanese = *CodePage::Open(932);
};

TEST_F(WorkDirectoryRoomAgreement, PackerPredictsTheLauncherAtEveryBoundary)
{
    for (std::size_t temp : {3u, 49u, 69u, 120u, 200u, 240u, 249u, 250u}) {
        std::optional<std::size_t> room = sfxpack::RoomInWorkDirectory(temp);
        std::size_t r = room.value_or(1);
        std::vector<std::pair<std::string, std::string>> names = {
            {"name of exactly the room", NameOfLength(r)},
            {"name one byte over the room", NameOfLength(r + 1)},
            {"folder with exactly room for the search suffix", FolderOfLength(r > 4 ? r - 4 : 1)},
            {"folder one byte too long for the search suffix", FolderOfLength(r > 3 ? r - 3 : 1)},
            {"Shift-JIS name of exactly the room", ShiftJisNameOfLength(r)},
            {"Shift-JIS name one byte over", ShiftJisNameOfLength(r + 1)},
            {"Shift-JIS folder at the suffix bound", ShiftJisNameOfLength(r > 6 ? r - 6 : 1) + "\\x"},
            {"Shift-JIS folder one over the suffix bound", ShiftJisNameOfLength(r > 5 ? r - 5 : 1) + "\\x"},
            {"folder of lead-like trail bytes at the suffix bound", LeadLikeTrailNameOfLength(r > 4 ? r - 4 : 1) + "\\x"},
            {"folder of lead-like trail bytes one over the suffix bound",
             LeadLikeTrailNameOfLength(r > 3 ? r - 3 : 1) + "\\x"},
        };
        for (const auto& [description, name] : names) {
            if (name.size() > 259)
                continue;  // the layout's own bound, checked elsewhere
            bool predicted = !sfxpack::WorkDirectoryRoomProblem(name, temp, japanese);
            EXPECT_EQ(predicted, LauncherUnpacks(temp, name))
                << description << " (" << name.size() << " bytes) below a temporary path of " << temp << " bytes";
        }
    }
}

TEST_F(WorkDirectoryRoomAgreement, LongestToleratedTempPathIsWhereTheLauncherStopsUnpacking)
{
    for (const std::string& name : {NameOfLength(100), FolderOfLength(180), ShiftJisNameOfLength(150) + "\\x",
                                    LeadLikeTrailNameOfLength(150) + "\\x",
                                    std::string("setup.exe")}) {
        std::optional<std::size_t> longest = sfxpack::LongestTempPathTolerated({"setup.exe", name}, japanese);
        ASSERT_TRUE(longest) << name;
        EXPECT_TRUE(LauncherUnpacks(*longest, name)) << name.size() << "-byte name at " << *longest;
        EXPECT_FALSE(LauncherUnpacks(*longest + 1, name)) << name.size() << "-byte name at " << *longest + 1;
    }
}

}  // namespace
