// A Windows .ico file, checked, and the RT_ICON images and RT_GROUP_ICON directory that carry it in a module.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/base/finding.h"
#include "packer/base/result.h"

namespace sfxpack {

struct IconImage {
    std::uint32_t width = 0;   // in pixels, 1 to 256
    std::uint32_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint16_t planes = 0;    // as the directory gives it, or the image's own where the directory says 0
    std::uint16_t bitCount = 0;
    bool png = false;
    std::vector<std::uint8_t> bytes;
};

struct IconFile {
    std::vector<IconImage> images;
    // Windows 95 to XP draw only uncompressed images; without one of 48 px or less they show no icon.
    bool HasClassicImage() const;
};

// A Problem says what is wrong: truncated, no images, an image beyond the end or overlapping another,
// or a directory entry whose size, width or height disagrees with the image's header.
Result<IconFile> ParseIconFile(std::span<const std::uint8_t> bytes);

enum class IconWarning {
    NoClassicImage,  // only PNG or large images: Windows 95 to XP show no icon
};

// What the maker should hear about the icon file at `path`, or nullopt when it draws everywhere.
std::optional<Finding<IconWarning>> IconFileWarning(const IconFile& icon, const std::string& path);

// The group directory as a module stores it: the .ico's directory with 14-byte entries whose last field
// is the RT_ICON id, here firstId, firstId + 1, ...
std::vector<std::uint8_t> IconGroupResource(const IconFile& icon, std::uint16_t firstId);

// The RT_ICON ids and sizes a stored group lists, for replacing and reporting them.
struct GroupMember {
    std::uint16_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitCount = 0;
};
Result<std::vector<GroupMember>> ReadIconGroup(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
