// What a file given for one job is, when it is plainly something else: a program or a PNG image named as
// an icon, an icon named as a manifest. Known by the first bytes each format starts with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sfxpack {

// "a Windows program", "an icon", "a PNG image" and the like, or nothing when the bytes start as none of
// the formats known here.
std::optional<std::string> KnownFileKind(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
