// The launcher.exe that this sfxpack was built with, compiled into it so that it is one self-contained
// program. Empty when it was built without one (then --stub is required).
#pragma once

#include <cstdint>
#include <span>

namespace sfxpack {

std::span<const std::uint8_t> EmbeddedStub();
inline bool HasEmbeddedStub() { return !EmbeddedStub().empty(); }

}  // namespace sfxpack
