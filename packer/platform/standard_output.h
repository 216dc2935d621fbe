// Standard output as the system writes it, for the buffering in packer/io/standard_output.cpp: a failed
// write is a fault of the run, except a closed pipe (`sfxpack list b.exe | head`), which ends it quietly as
// SIGPIPE.
#pragma once

#include <string_view>

namespace sfxpack {

// Writes all of `text`, which holds whole texts only; a Fault naming standard output if it cannot be
// written, Interrupted if its pipe is closed or a signal asked the run to end.
void WriteStandardOutput(std::string_view text);

// Closes standard output once everything is written, with the same outcomes: a write error may show only here.
void CloseStandardOutput();

}  // namespace sfxpack
