#include "packer/platform/interruption.h"
#include "packer/base/interruption.h"

#include <windows.h>

#include <atomic>

namespace sfxpack {

namespace {

// The exit codes, as a POSIX shell reports the same interruptions of the Linux build: Ctrl-C (and
// Ctrl-Break) as SIGINT, the console closing as SIGHUP, a closed pipe as SIGPIPE.
constexpr int kExitCtrlC = 130;
constexpr int kExitConsoleClosed = 129;
constexpr int kExitClosedPipe = 141;

// How long the handler holds off the end that Windows forces after a close event (about 5 seconds), so
// that the working thread can remove what it made.
constexpr DWORD kCleanUpWait = 4000;

// Written by the handler's thread (and NoteClosedPipe), read by the working thread; the first cause wins.
std::atomic<int> notedCause{0};
// Set by EndAsInterrupted once the clean-up is done, waited for by the handler of a close event.
HANDLE cleanedUp = nullptr;

void Note(int cause)
{
    int none = 0;
    notedCause.compare_exchange_strong(none, cause);
}

BOOL WINAPI NoteControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Note(kExitCtrlC);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process as soon as this returns: the clean-up is waited for here.
        Note(kExitConsoleClosed);
        if (cleanedUp)
            WaitForSingleObject(cleanedUp, kCleanUpWait);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void WatchForInterruption()
{
    cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without a console there are no events to watch: a failure changes nothing.
    SetConsoleCtrlHandler(NoteControlEvent, TRUE);
}

void StopIfInterrupted()
{
    int cause = notedCause.load();
    if (cause != 0)
        throw Interrupted{cause};
}

void NoteClosedPipe()
{
    Note(kExitClosedPipe);
}

int NotedInterruption()
{
    return notedCause.load();
}

void DeliverCtrlC()
{
    if (!NoteControlEvent(CTRL_C_EVENT))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

void EndAsInterrupted(int cause)
{
    if (cleanedUp)
        SetEvent(cleanedUp);
    ExitProcess(static_cast<UINT>(cause));
}

}  // namespace sfxpack
