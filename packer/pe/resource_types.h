// The numbered resource types sfxpack reads or writes, and the languages it writes them in.
#pragma once

#include <cstdint>

namespace sfxpack {

inline constexpr std::uint16_t kResourceTypeIcon = 3;        // RT_ICON
inline constexpr std::uint16_t kResourceTypeDialog = 5;      // RT_DIALOG
inline constexpr std::uint16_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON
inline constexpr std::uint16_t kResourceTypeVersion = 16;    // RT_VERSION
inline constexpr std::uint16_t kResourceTypeManifest = 24;   // RT_MANIFEST

// Neutral, the language every look-up finds first, so no other manifest can shadow the bundle's.
inline constexpr std::uint16_t kManifestLanguage = 0;
// The launcher's own language, in which its icon and texts are stored.
inline constexpr std::uint16_t kJapanese = 1041;
inline constexpr std::uint16_t kUnicodeCodePage = 1200;

}  // namespace sfxpack
