// What the work throws when it notices an interruption (packer/platform/interruption.h notes them), so that
// the clean-up runs as ordinary unwinding on the way up to main.
#pragma once

namespace sfxpack {

// Not a std::exception, so that nothing catches it on the way up by mistake. `cause` is what
// NotedInterruption returned.
struct Interrupted {
    int cause;
};

}  // namespace sfxpack
