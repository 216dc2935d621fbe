// An errno as the platform layer reports it.
#pragma once

#include "packer/platform/file_system.h"

namespace sfxpack {

SystemFailure FailureFromErrno(int error);

}  // namespace sfxpack
