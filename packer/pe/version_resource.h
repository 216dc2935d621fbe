// The RT_VERSION resource: VS_VERSIONINFO with the fixed file information, one string table in Japanese
// and Unicode (041104B0) and the matching translation, and the reading of one back for `info`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "packer/base/result.h"

namespace sfxpack {

// The most bytes a version resource can hold: its length field has 16 bits.
inline constexpr std::size_t kVersionResourceLimit = 0xFFFF;

struct VersionNumber {
    std::array<std::uint16_t, 4> parts{};
    std::string text;  // as the maker gave it, which goes into the string table
};

// One to four dot-separated numbers, each 0 to 65535; nullopt otherwise.
std::optional<VersionNumber> ParseVersionNumber(const std::string& text);

struct VersionTexts {
    std::optional<VersionNumber> fileVersion;
    std::optional<VersionNumber> productVersion;
    // {key, UTF-8 value} in the order the table lists them: CompanyName, FileDescription, ..., only those given.
    std::vector<std::pair<std::string, std::string>> strings;
};

// The resource's bytes; the strings must be UTF-8 (checked by the caller).
std::vector<std::uint8_t> VersionResource(const VersionTexts& texts);

// What a stored version resource says: its two fixed versions as "a.b.c.d" and every string, as UTF-8.
struct StoredVersion {
    std::string fileVersion;
    std::string productVersion;
    std::vector<std::pair<std::string, std::string>> strings;
};
Result<StoredVersion> ReadVersionResource(std::span<const std::uint8_t> bytes);

}  // namespace sfxpack
