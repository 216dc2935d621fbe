// Which names the launcher can unpack into its work directory below %TEMP%, predicted with the launcher's
// own arithmetic (common/name_room.h) and the code page's own lead bytes. The rule matters only for a
// bundle with a setup.exe at its top: one without can only unpack into a folder named on its command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packer/payload/code_page.h"

namespace sfxpack {

// The %TEMP% length, closing backslash included, that create and verify assume unless told otherwise:
// C:\Users\NAME\AppData\Local\Temp\ for a user name of the longest length, 20 double-byte characters.
inline constexpr std::size_t kDefaultTempPathLength = 69;

// The room below its unpacking directory that `stored` needs: its own length, and for each folder it
// passes through, that folder's length and the search suffix of the launcher's clean-up. A 0x5C that is
// the trail byte of a double-byte character separates nothing.
std::size_t RoomNeededBy(std::string_view stored, const CodePage& codePage);

// The room left for names in a work directory below a temporary path of `tempPathLength` bytes, or
// nullopt when the launcher cannot make a work directory there at all.
std::optional<std::size_t> RoomInWorkDirectory(std::size_t tempPathLength);

// Why `stored` cannot unpack below a temporary path of `tempPathLength` bytes, or nullopt if it can.
std::optional<std::string> WorkDirectoryRoomProblem(std::string_view stored, std::size_t tempPathLength,
                                                    const CodePage& codePage);

// Why the launcher could unpack `stored` nowhere, not even into a folder named on its command line: a folder
// of it so long that, with the search suffix, it passes the 259 bytes that any name has there. nullopt if
// it can.
std::optional<std::string> FolderRoomProblem(std::string_view stored, const CodePage& codePage);

// Why the launcher could not unpack `stored` where the bundle unpacks: into its work directory below a
// temporary path of `tempPathLength` bytes when the bundle has setup.exe at its top (`hasInstaller`) and the
// length is not 0 (0 turns that rule off), otherwise into a folder named on its command line. nullopt if it
// can. The one place that says which of the two rules applies, for create's plan and for verify and embed.
std::optional<std::string> RoomProblem(std::string_view stored, bool hasInstaller, std::size_t tempPathLength,
                                       const CodePage& codePage);

// The longest temporary path, closing backslash included, below which every one of `names` still unpacks;
// nullopt when there is none.
std::optional<std::size_t> LongestTempPathTolerated(const std::vector<std::string>& names, const CodePage& codePage);

// What the room rule tells of a bundle holding `names`, as info reports it: the longest temporary path below
// which its work directory still holds every name (0 when none does), or nullopt when the bundle has no
// setup.exe at its top, unpacks only into a folder named on its command line, and so tolerates any.
std::optional<std::size_t> BundleTempPathTolerated(const std::vector<std::string>& names, const CodePage& codePage);

// The longest temporary path below which the work directory leaves `room` bytes for names, if any does.
std::optional<std::size_t> LongestTempPathLeaving(std::size_t room);

}  // namespace sfxpack
