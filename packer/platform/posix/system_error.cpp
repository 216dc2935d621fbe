#include <cstring>

#include "packer/io/fault.h"

namespace sfxpack {

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace sfxpack
