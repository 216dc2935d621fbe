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

}  // namespace sfxpack
