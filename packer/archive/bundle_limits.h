// How much a bundle may carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sfxpack {

// The archive's length fields are 32-bit.
inline constexpr std::uint64_t kFormatArchiveLimit = 0xFFFFFFFFull;

// The launcher is a 32-bit process that maps its whole image, archive included, into an address space it
// shares with the system's DLLs. Under Wine, which gives a large-address-aware process nearly 4 GB, bundles
// of 2 GB still load and 2.5 GB do not; 32-bit Windows gives a process 2 GB in all, with the system's DLLs
// near its top, so the bound stays at 1.5 GiB, which loads on both.
inline constexpr std::uint64_t kLauncherArchiveLimit = 3ull << 29;

// Why the format or the launcher cannot carry an archive of `length` bytes, or nullopt if they can.
std::optional<std::string> ArchiveLengthProblem(std::uint64_t length);

// The same as a Fault that names `subject`.
void CheckArchiveLength(std::uint64_t length, const std::string& subject);

}  // namespace sfxpack
