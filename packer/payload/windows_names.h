// What Windows accepts as one component of a path, and when two paths name the same file there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "packer/io/utf8.h"

namespace sfxpack {

// Why Windows cannot hold `component` as a file or directory name, or nullopt if it can, as a
// phrase that follows "its name" or "the name"; `wholeName` when the component is all of the name, which
// then is not quoted again. Refused: empty, "." and "..", device names such as CON, LPT1, COM0 or CONIN$
// with or without an extension, the characters <>:"/\|?* and control characters, and a trailing dot or
// space (Windows drops them).
std::optional<std::string> WindowsNameProblem(const DecodedText& component, bool wholeName);

// The form in which two names are the same file on Windows: case folded as its file systems do, by
// Unicode's simple upper-case mapping, independent of the locale this program runs in.
std::u32string CaseFolded(std::u32string_view name);

}  // namespace sfxpack
