/*
 * Defines EmbeddedStub as an empty span, so callers get zero bytes.
 */
#include "packer/pe/embedded_stub.h"

namespace sfxpack {

std::span<const std::uint8_t> EmbeddedStub() { return {}; }

}  // namespace sfxpack
