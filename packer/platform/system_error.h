// The text of a system error number (SystemFailure::error), for faults that come from a system call, worded
// as the system words it.
#pragma once

#include <string>

namespace sfxpack {

std::string SystemError(int error);

}  // namespace sfxpack
