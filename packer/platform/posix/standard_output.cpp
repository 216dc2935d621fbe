#include "packer/platform/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

#include "packer/base/fault.h"
#include "packer/platform/system_error.h"
#include "packer/platform/interruption.h"
#include "packer/platform/posix/waiting.h"

namespace sfxpack {

namespace {

const char* const kSubject = "standard output";
// Once a pipe is reported writable it takes this much without waiting: the write never blocks, so a
// signal is only ever waited for in WaitToWrite, which notices it whenever it lands.
constexpr std::size_t kPiece = PIPE_BUF;

[[noreturn]] void Failed(int error)
{
    if (error == EPIPE)
        NoteClosedPipe();
    StopIfInterrupted();
    throw Fault(kSubject, "cannot be written: " + SystemError(error));
}

}  // namespace

// Not stdio: fwrite goes on writing the rest of a write that a signal cut short (a terminal that takes no
// more), and may block in a write after the signal was noted.
void WriteStandardOutput(std::string_view text)
{
    for (std::size_t done = 0; done < text.size();) {
        WaitToWrite(STDOUT_FILENO);
        ssize_t put = ::write(STDOUT_FILENO, text.data() + done, std::min(text.size() - done, kPiece));
        if (put < 0 && errno != EINTR)
            Failed(errno);
        if (put > 0)
            done += static_cast<std::size_t>(put);
    }
}

void CloseStandardOutput()
{
    // Some file systems (NFS, a quota) report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        Failed(errno);
}

}  // namespace sfxpack
