// Where the program starts: the platform's own entry (main, or wmain on Windows) turns the arguments into
// UTF-8 once and calls the packer's, which cli/main.cpp defines.
#pragma once

#include <string>
#include <vector>

namespace sfxpack {

// The packer's run, given the arguments after the program's name in UTF-8; returns the exit code.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace sfxpack
