// Upper case as the system's Unicode tables give it, for names that must match the way Windows' file
// systems match them.
#pragma once

namespace sfxpack {

// The simple upper-case mapping of `c`, independent of the user's locale; `c` itself where it has none.
char32_t UnicodeUpper(char32_t c);

}  // namespace sfxpack
