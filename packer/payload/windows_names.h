// What Windows accepts as one component of a path, and when two paths name the same file there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfxpack {

// Why Windows cannot hold `component` (UTF-8) as a file or directory name, or nullopt if it can.
// Refused: empty, "." and "..", device names such as CON or LPT1 with or without an extension, the
// characters <>:"/\|?* and control characters, and a trailing dot or space (Windows drops them).
std::optional<std::string> WindowsNameProblem(std::u32string_view component);

// The form in which two names are the same file on Windows: case folded as its file systems do, by
// Unicode's simple upper-case mapping, independent of the locale this program runs in.
std::u32string CaseFolded(std::u32string_view name);

}  // namespace sfxpack
