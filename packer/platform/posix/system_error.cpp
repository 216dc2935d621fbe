/*
 * Returns strerror's text as a copy, since a later call may overwrite it.
 */
#include "packer/platform/system_error.h"

#include <cstring>

namespace sfxpack {

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace sfxpack
