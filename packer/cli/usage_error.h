// Wrong use of the command line (exit code 2), as opposed to a fault in the input: an unknown option, a
// missing operand, a value that no run could take.
#pragma once

#include <stdexcept>

namespace sfxpack {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace sfxpack
