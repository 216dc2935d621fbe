// Characters and byte sequences that the Linux build (glibc's iconv) and the Windows build (the system's
// tables) convert differently in a code page: both builds refuse them, so the same payload never makes
// different bytes, nor the same bundle different names. And the lead bytes that only Windows has, which both
// builds take as such, since the launcher reads names with Windows' own IsDBCSLeadByte.
#pragma once

#include <cstdint>

namespace sfxpack {

// Whether Encode must refuse `character` (a Unicode scalar value) in `codePage`.
bool IsRefusedCharacter(unsigned codePage, char32_t character);
// Whether Decode must refuse one character's bytes in `codePage`: a single byte, or a lead byte times 256
// plus its trail byte.
bool IsRefusedSequence(unsigned codePage, std::uint16_t sequence);
// Whether `byte` begins a double-byte character in `codePage` on Windows while iconv's table has no
// character that begins with it.
bool IsWindowsOnlyLeadByte(unsigned codePage, unsigned char byte);

}  // namespace sfxpack
