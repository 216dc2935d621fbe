#include "packer/platform/standard_output.h"

#include <cerrno>
#include <cstdio>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"

namespace sfxpack {

namespace {

const char* const kSubject = "standard output";

// Set by PrintOut, read by FinishStandardOutput: a command that prints nothing does not care where
// standard output leads, even to a closed descriptor.
bool printedAnything = false;

[[noreturn]] void Failed(int error)
{
    if (error == EPIPE)
        NoteClosedPipe();
    StopIfInterrupted();
    throw Fault(kSubject, "cannot be written: " + SystemError(error));
}

}  // namespace

void PrintOut(std::string_view text)
{
    printedAnything = true;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        Failed(errno);
    StopIfInterrupted();
}

void FlushOut()
{
    errno = 0;
    if (std::fflush(stdout) != 0)
        Failed(errno);
    StopIfInterrupted();
}

void FinishStandardOutput()
{
    if (!printedAnything)
        return;
    bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    // fclose flushes what is buffered: a full disk or a closed pipe often shows only now.
    bool closed = std::fclose(stdout) == 0;
    int error = errno;
    if (!closed || failedBefore)
        Failed(error != 0 ? error : EIO);
    StopIfInterrupted();
}

}  // namespace sfxpack
