// A warning or a refusal as a value, so that the layer that applies a rule can return what it found and
// only the command line decides how it is shown: which rule (`Kind`, an enum of the layer that finds it,
// one value for each thing that can be said), the file or folder it names, and the words the user reads.
#pragma once

#include <string>
#include <vector>

namespace sfxpack {

template <typename Kind>
struct Finding {
    Kind kind;
    std::string subject;
    std::string message;
};

template <typename Kind>
using Findings = std::vector<Finding<Kind>>;

}  // namespace sfxpack
