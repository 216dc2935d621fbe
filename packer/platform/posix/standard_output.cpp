#include "packer/platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/platform/posix/waiting.h"

namespace sfxpack {

namespace {

const char* const kSubject = "standard output";
// Whole texts are gathered up to about this much before they are written.
constexpr std::size_t kBufferLimit = 64 * 1024;
// Once a pipe is reported writable it takes this much without waiting: the write never blocks, so a
// signal is only ever waited for in WaitToWrite, which notices it whenever it lands.
constexpr std::size_t kPiece = PIPE_BUF;

// Written by PrintOut, emptied by Flush: what is not written yet.
std::string pending;
// Set by PrintOut, read by FinishStandardOutput: a command that prints nothing does not care where
// standard output leads, even to a closed descriptor.
bool printedAnything = false;

[[noreturn]] void Failed(int error)
{
    pending.clear();
    if (error == EPIPE)
        NoteClosedPipe();
    StopIfInterrupted();
    throw Fault(kSubject, "cannot be written: " + SystemError(error));
}

// Not stdio: fwrite goes on writing the rest of a write that a signal cut short (a terminal that takes no
// more), and may block in a write after the signal was noted.
void Flush()
{
    for (std::size_t done = 0; done < pending.size();) {
        WaitToWrite(STDOUT_FILENO);
        ssize_t put = ::write(STDOUT_FILENO, pending.data() + done, std::min(pending.size() - done, kPiece));
        if (put < 0 && errno != EINTR)
            Failed(errno);
        if (put > 0)
            done += static_cast<std::size_t>(put);
    }
    pending.clear();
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
    // Some file systems (NFS, a quota) report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        Failed(errno);
    StopIfInterrupted();
}

}  // namespace sfxpack
