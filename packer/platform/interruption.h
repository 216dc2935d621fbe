// Ctrl-C and its kin (SIGINT, SIGTERM, SIGHUP, and SIGPIPE or a write that fails with EPIPE): the handler
// only notes the signal; the work stops at its next read or write by throwing Interrupted, so that the
// clean-up (a temporary file, a half-extracted tree) runs as ordinary unwinding, and main then dies by the
// same signal so that the caller sees it.
#pragma once

namespace sfxpack {

// Thrown where the work notices a noted signal. Not a std::exception, so that nothing catches it on the
// way up by mistake.
struct Interrupted {
    int signal;
};

// Installs the handlers; a signal that the caller ignores (nohup, a background job) stays ignored.
void WatchForInterruption();

// Throws Interrupted if a signal has been noted.
void StopIfInterrupted();

// A write found its pipe closed: the same as SIGPIPE, also when SIGPIPE is ignored.
void NoteClosedPipe();

// The noted signal, or 0.
int NotedSignal();

// Ends the process by `signal` with its default action, as if no handler had been installed.
[[noreturn]] void DieBy(int signal);

}  // namespace sfxpack
