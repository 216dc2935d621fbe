// The one way a packer step reports that it cannot go on: what it was working on and what is wrong.
// Thrown where the fault is found and caught only by the command line, which prints it as
// "sfxpack: SUBJECT: WHAT" and exits with 1.
#pragma once

#include <stdexcept>
#include <string>

namespace sfxpack {

class Fault : public std::runtime_error {
public:
    Fault(std::string subject, const std::string& what) : std::runtime_error(what), subject_(std::move(subject)) {}
    const std::string& subject() const { return subject_; }

private:
    std::string subject_;
};

// Wrong use of the command line (exit code 2), as opposed to a fault in the input.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of a system error number (SystemFailure::error), for faults that come from a system call; the
// platform layer words it.
std::string SystemError(int error);

}  // namespace sfxpack
