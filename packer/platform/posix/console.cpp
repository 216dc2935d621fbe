#include "packer/platform/console.h"

#include <unistd.h>

namespace sfxpack {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace sfxpack
