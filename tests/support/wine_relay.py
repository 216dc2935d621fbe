#!/usr/bin/python3 -S
"""Runs a command (sfxpack.exe under wine64) for the tests as if the caller had run it: the same arguments,
standard input and output, exit code, death by the same signal; SIGINT, SIGTERM and SIGHUP sent to this
process are passed on, and ignored ones stay ignored. Standard error, unless it is a terminal, goes through
this process on its way, so that a call that ends as Wine ends a program it lost (exit 1 and nothing on
stderr, which sfxpack never does) is noted with the test it belongs to (wine_losses.py).

    wine_relay.py COMMAND [ARGUMENT ...]"""
import ctypes
import os
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.wine_losses import lost_to_wine, note_loss  # noqa: E402

PASSED_ON = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
PR_SET_PDEATHSIG = 1
KEPT = 64 * 1024  # of stderr, for telling Wine's client error from sfxpack's words


def die_with_this_process() -> None:
    # A test that gives up kills this process: the program under it must not run on alone.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def relay(source, kept: bytearray) -> None:
    target_open = True
    while chunk := os.read(source.fileno(), 65536):
        if len(kept) < KEPT:
            kept += chunk[:KEPT - len(kept)]
        while target_open and chunk:
            try:
                chunk = chunk[os.write(2, chunk):]
            except OSError:
                target_open = False  # the caller closed its end; the program's output is still drained


def main(command: list[str]) -> int:
    relayed = not os.isatty(2)
    child = subprocess.Popen(command, stderr=subprocess.PIPE if relayed else None, preexec_fn=die_with_this_process)
    # Set only now: the program has started with the actions this process was given (one ignored stays so).
    for number in PASSED_ON:
        signal.signal(number, lambda received, _frame: child.send_signal(received))
    kept = bytearray()
    relaying = threading.Thread(target=relay, args=(child.stderr, kept)) if relayed else None
    if relaying:
        relaying.start()
    code = child.wait()
    if relaying:
        relaying.join()
    if relayed and lost_to_wine(code, bytes(kept)):
        note_loss()
    if code < 0:
        signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
