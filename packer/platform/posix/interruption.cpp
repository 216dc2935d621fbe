#include "packer/platform/interruption.h"
#include "packer/base/interruption.h"

#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "packer/platform/posix/waiting.h"

namespace sfxpack {

namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Written by the handler (and NoteClosedPipe), read by StopIfInterrupted; the first signal wins.
volatile std::sig_atomic_t notedSignal = 0;

extern "C" void NoteSignal(int signal)
{
    if (notedSignal == 0)
        notedSignal = signal;
}

}  // namespace

void WatchForInterruption()
{
    for (int signal : kWatchedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction noting {};
        noting.sa_handler = NoteSignal;
        sigemptyset(&noting.sa_mask);
        // No SA_RESTART: a write blocked on a full pipe returns, so the signal is acted on at once.
        noting.sa_flags = 0;
        ::sigaction(signal, &noting, nullptr);
    }
}

void StopIfInterrupted()
{
    if (notedSignal != 0)
        throw Interrupted{notedSignal};
}

void WaitToWrite(int descriptor)
{
    // The watched signals are held back from the check of the flag until ppoll lets them in, in one step:
    // one that lands in between is not lost to a wait that nothing else would end.
    sigset_t watched;
    sigset_t previous;
    sigemptyset(&watched);
    for (int signal : kWatchedSignals)
        sigaddset(&watched, signal);
    ::sigprocmask(SIG_BLOCK, &watched, &previous);
    if (notedSignal == 0) {
        pollfd wanted{descriptor, POLLOUT, 0};
        // Whatever it returns (ready, an error or hang-up the write will report, a signal), the caller's
        // write or the check below tells.
        ::ppoll(&wanted, 1, nullptr, &previous);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    StopIfInterrupted();
}

void NoteClosedPipe()
{
    NoteSignal(SIGPIPE);
}

int NotedInterruption()
{
    return notedSignal;
}

void DeliverCtrlC()
{
    ::raise(SIGINT);
}

void EndAsInterrupted(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Reached only if the default action does not end the process; the shell's code for a signal.
    ::_exit(128 + signal);
}

}  // namespace sfxpack
