// The six commands. Each returns the exit code; faults that stop a command travel as a Fault, which
// main() reports.
#pragma once

#include "packer/cli/command_line.h"
#include "packer/cli/console.h"

namespace sfxpack {

int RunCreate(const CommandLine& line, Console& console);
int RunEmbed(const CommandLine& line, Console& console);
int RunList(const CommandLine& line, Console& console);
int RunExtract(const CommandLine& line, Console& console);
int RunVerify(const CommandLine& line, Console& console);
int RunInfo(const CommandLine& line, Console& console);

}  // namespace sfxpack
