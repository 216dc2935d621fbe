// The command line: a command, then GNU-style options (long ones may be abbreviated and take their value
// as --name=VALUE or as the next argument; short ones may be bundled) and operands in any order, with
// "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sfxpack {

enum class Command { Create, Embed, List, Extract, Verify, Help, Version };

struct CommandLine {
    Command command = Command::Help;
    std::string output;
    std::optional<std::string> stub;
    unsigned codePage = 932;
    bool force = false;
    bool keepReadOnly = false;
    bool noCheck = false;
    bool quiet = false;
    std::vector<std::string> operands;
};

// A UsageError says what is wrong with the arguments (not counting the program name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

}  // namespace sfxpack
