// The six commands. Each returns the exit code; faults that stop a command travel as a Fault, which
// main() reports.
#pragma once

#include "packer/archive/archive_reader.h"
#include "packer/cli/command_line.h"
#include "packer/cli/console.h"

namespace sfxpack {

int RunCreate(const CommandLine& line, Console& console);
int RunEmbed(const CommandLine& line, Console& console);
int RunList(const CommandLine& line, Console& console);
int RunExtract(const CommandLine& line, Console& console);
int RunVerify(const CommandLine& line, Console& console);
int RunInfo(const CommandLine& line, Console& console);

// An archive without entries passes every check, yet its bundle would unpack nothing: said plainly, since
// nothing else would say it. For `verify` and a checked `embed`.
void WarnIfUnpacksNothing(const ArchiveScan& scan, const std::string& subject, Console& console);

}  // namespace sfxpack
