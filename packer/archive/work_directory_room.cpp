#include "packer/archive/work_directory_room.h"

#include <algorithm>

#include "common/archive_layout.h"
#include "common/name_room.h"
#include "packer/archive/installer_name.h"

namespace sfxpack {

namespace {

// What a name needs when its deepest folder, searched by the launcher's clean-up, needs the most.
std::string PassesThroughSearchedFolder(std::size_t needed)
{
    return "it passes through a folder of " + std::to_string(needed - SEARCH_SUFFIX_LENGTH) +
           " bytes, which the launcher's clean-up searches with " + std::to_string(SEARCH_SUFFIX_LENGTH) + " more";
}

}  // namespace

std::size_t RoomNeededBy(std::string_view stored, const CodePage& codePage)
{
    // For a\b.txt the whole name needs 7 bytes and the folder a needs 1 + SEARCH_SUFFIX_LENGTH;
    // the larger one counts.
    std::size_t needed = stored.size();
    bool afterLead = false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        auto byte = static_cast<unsigned char>(stored[i]);
        // The launcher makes the folder that ends here and may later search it for its clean-up.
        if (!afterLead && byte == '\\' && i > 0)
            needed = std::max(needed, i + SEARCH_SUFFIX_LENGTH);
        // A byte after a lead byte is a trail byte, whatever its value, and cannot be a lead
        // itself. In code page 932 the pair 0x83 0x5C is one character, so its 0x5C ends no
        // folder.
        afterLead = !afterLead && codePage.IsLeadByte(byte);
    }
    return needed;
}

std::optional<std::size_t> RoomInWorkDirectory(std::size_t tempPathLength)
{
    // The limit is tested first, so that the length fits an int when it is cast.
    if (tempPathLength >= PATH_LIMIT || !TempPathHoldsWorkDirectory(static_cast<int>(tempPathLength)))
        return std::nullopt;
    int room = RoomForNamesBelow(WorkDirectoryLength(static_cast<int>(tempPathLength)));
    // A result is therefore at least 1; no room at all is reported as nullopt.
    if (room <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(room);
}

std::optional<std::string> WorkDirectoryRoomProblem(std::string_view stored, std::size_t tempPathLength,
                                                    const CodePage& codePage)
{
    std::size_t needed = RoomNeededBy(stored, codePage);
    std::optional<std::size_t> room = RoomInWorkDirectory(tempPathLength);
    if (room && needed <= *room)
        return std::nullopt;
    std::string whatNeeds = needed == stored.size() ? "its name is " + std::to_string(needed) + " bytes long"
                                                    : PassesThroughSearchedFolder(needed);
    return whatNeeds + ", but below a %TEMP% of " + std::to_string(tempPathLength) +
           " bytes the launcher's work directory leaves room for " + std::to_string(room.value_or(0)) +
           " (shorten it, or see --temp-path-length)";
}

std::optional<std::string> FolderRoomProblem(std::string_view stored, const CodePage& codePage)
{
    std::size_t needed = RoomNeededBy(stored, codePage);
    if (needed <= ENTRY_NAME_MAX)
        return std::nullopt;
    return PassesThroughSearchedFolder(needed) + ", past the " + std::to_string(ENTRY_NAME_MAX) +
           " bytes that the launcher gives any name";
}

std::optional<std::string> RoomProblem(std::string_view stored, bool hasInstaller, std::size_t tempPathLength,
                                       const CodePage& codePage)
{
    if (hasInstaller && tempPathLength != 0)
        return WorkDirectoryRoomProblem(stored, tempPathLength, codePage);
    return FolderRoomProblem(stored, codePage);
}

std::optional<std::size_t> LongestTempPathTolerated(const std::vector<std::string>& names, const CodePage& codePage)
{
    std::size_t needed = 1;
    for (const std::string& name : names)
        needed = std::max(needed, RoomNeededBy(name, codePage));
    return LongestTempPathLeaving(needed);
}

std::optional<std::size_t> BundleTempPathTolerated(const std::vector<std::string>& names, const CodePage& codePage)
{
    if (!HasTopLevelInstaller(names))
        return std::nullopt;
    return LongestTempPathTolerated(names, codePage).value_or(0);
}

std::optional<std::size_t> LongestTempPathLeaving(std::size_t room)
{
    // Counts down from PATH_LIMIT - 1 to 0, so the first length that fits is the longest. Testing
    // before the decrement keeps the unsigned counter from wrapping inside the loop.
    for (std::size_t length = PATH_LIMIT; length-- > 0;) {
        std::optional<std::size_t> left = RoomInWorkDirectory(length);
        if (left && room <= *left)
            return length;
    }
    return std::nullopt;
}

}  // namespace sfxpack
