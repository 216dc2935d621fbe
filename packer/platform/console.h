// What the packer needs to know of the console it runs in.
#pragma once

namespace sfxpack {

// Whether standard error is a terminal that a progress line can be redrawn on.
bool StandardErrorIsTerminal();

}  // namespace sfxpack
