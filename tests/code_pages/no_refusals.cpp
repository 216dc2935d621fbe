// The refusal table and the added lead bytes left out, for the probe: it measures what each system's conversion does by itself.
#include "packer/payload/code_page_refusals.h"

namespace sfxpack {

bool IsRefusedCharacter(unsigned, char32_t) { return false; }
bool IsRefusedSequence(unsigned, std::uint16_t) { return false; }
bool IsWindowsOnlyLeadByte(unsigned, unsigned char) { return false; }

}  // namespace sfxpack
