#include "packer/io/standard_output.h"

#include <string>

#include "packer/platform/interruption.h"
#include "packer/platform/standard_output.h"

namespace sfxpack {

namespace {

// Whole texts are gathered up to about this much before they are written.
constexpr std::size_t kBufferLimit = 64 * 1024;

// Written by PrintOut, emptied by Flush: what is not written yet. Only whole texts are in it, so a console
// never gets half a UTF-8 sequence to convert.
std::string pending;
// Set by PrintOut, read by FinishStandardOutput: a command that prints nothing does not care where
// standard output leads, even to a closed descriptor or a handle that is not there.
bool printedAnything = false;

// Emptied before the write, so that a failed write leaves nothing to be written again.
void Flush()
{
    std::string text;
    text.swap(pending);
    WriteStandardOutput(text);
}

}  // namespace

void PrintOut(std::string_view text)
{
    printedAnything = true;
    pending.append(text);
    if (pending.size() >= kBufferLimit)
        Flush();
    StopIfInterrupted();
}

void FlushOut()
{
    Flush();
    StopIfInterrupted();
}

void FinishStandardOutput()
{
    if (!printedAnything)
        return;
    Flush();
    CloseStandardOutput();
    StopIfInterrupted();
}

}  // namespace sfxpack
