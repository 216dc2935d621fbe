// Standard output, for what a command prints as its result (list's lines, --help): gathered into whole
// texts and handed to the system in large writes. A failed write is a fault of the run, except a closed
// pipe (`sfxpack list b.exe | head`), which ends it quietly as SIGPIPE.
#pragma once

#include <string_view>

namespace sfxpack {

// Writes `text`; a Fault naming standard output if it cannot be written, Interrupted if its pipe is closed.
void PrintOut(std::string_view text);

// Writes out what is buffered, with the same outcomes; for output that must come before a message.
void FlushOut();

// Flushes and closes standard output, with the same outcomes: a write error may show only here. Nothing is
// checked if nothing was printed.
void FinishStandardOutput();

}  // namespace sfxpack
