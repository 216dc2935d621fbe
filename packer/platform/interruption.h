// Ctrl-C and its kin: on POSIX SIGINT, SIGTERM, SIGHUP, and SIGPIPE or a write that fails with EPIPE; on
// Windows the console's Ctrl-C, Ctrl-Break and close events, and a write to a closed pipe. The handler only
// notes the cause; the work stops at its next read or write by throwing Interrupted, so that the clean-up
// (a temporary file, a half-extracted tree) runs as ordinary unwinding, and main then ends the process as
// the cause asks, so that the caller sees it.
#pragma once

namespace sfxpack {

// Installs the handlers; on POSIX a signal that the caller ignores (nohup, a background job) stays ignored.
void WatchForInterruption();

// Throws Interrupted (packer/base/interruption.h) if an interruption has been noted.
void StopIfInterrupted();

// A write found its pipe closed: the same as SIGPIPE, also when SIGPIPE is ignored.
void NoteClosedPipe();

// The noted interruption, or 0: on POSIX the signal's number.
int NotedInterruption();

// Ctrl-C, delivered to this process as the system delivers it, for the tests: on POSIX SIGINT is raised; on
// Windows the console's handler is called, and if it leaves the event to the next handler the process
// ends as Windows' own handler would end it.
void DeliverCtrlC();

// Ends the process as the interruption `cause` asks: on POSIX by that signal with its default action, as
// if no handler had been installed; on Windows with the exit code the packer's README gives for it.
[[noreturn]] void EndAsInterrupted(int cause);

}  // namespace sfxpack
