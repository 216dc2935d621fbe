// How much a bundle may carry.
#pragma once

#include <cstdint>

namespace sfxpack {

// The archive's length fields are 32-bit.
inline constexpr std::uint64_t kFormatArchiveLimit = 0xFFFFFFFFull;

// The launcher is a 32-bit process that maps its whole image, archive included, into an address space it
// shares with the system's DLLs. Provisional: the real bound is to be measured under Wine.
inline constexpr std::uint64_t kLauncherArchiveLimit = 1ull << 30;

}  // namespace sfxpack
