"""Every command, stopped by SIGINT, SIGTERM, SIGHUP or SIGPIPE while it works, removes what it made and dies
by that signal, so that its caller sees why; a closed pipe on standard output ends it without a word."""
import fcntl
import os
import shutil
import signal
import subprocess
import termios
import time
from pathlib import Path

import pytest
from pe_fixtures import pe_image

from conftest import (LAUNCHER, SFXPACK, STOPPING_SIGNALS, besides_the_level_decision, make_payload, raw_archive,
                      raw_entry, run_sfxpack, signals_for_child, text)

pytestmark = pytest.mark.posix_only(reason="Unix signals and death by them; the Windows build's Ctrl-C is "
                                           "checked in test_windows_guards.py")

SIGNALS = list(STOPPING_SIGNALS)
LARGE = 1400 << 20  # below the launcher's 1.5 GiB, and long enough to read that a signal lands in the middle
CHECKSUM_PASS = LARGE + (4 << 20)  # extract first reads the whole bundle once, for its checksum
# Every entry of the long listing lies this deep, so that extracting it opens many folders for each empty file.
DEEP = "/".join("abcdefghijklmnopqrst")


def sparse(path, size):
    with open(path, "wb") as file:
        file.truncate(size)  # reads as zeros without taking the disk's time to write


@pytest.fixture(scope="module")
def large_bundle(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    root = make_payload(folder / "payload", {"setup.exe": b"x"})
    sparse(root / "large.bin", LARGE)
    result = run_sfxpack("create", "-o", folder / "large.exe", root)
    assert result.returncode == 0, text(result.stderr)
    return folder / "large.exe"


@pytest.fixture(scope="module")
def long_listing(tmp_path_factory):
    """A bundle whose listing is far more than a pipe holds (64 KiB)."""
    folder = tmp_path_factory.mktemp("many")
    root = make_payload(folder / "payload", {f"{DEEP}/entry-{number:05}.txt": b"" for number in range(10000)})
    (root / "setup.exe").write_bytes(b"")  # all empty: extracting reads and writes no byte
    result = run_sfxpack("create", "-o", folder / "many.exe", root)
    assert result.returncode == 0, text(result.stderr)
    return folder / "many.exe"



def temporary_files(folder, target):
    return [name for name in os.listdir(folder) if name.startswith(f".{target}.")]


def bytes_read(process):
    with open(f"/proc/{process.pid}/io") as io:
        return int(next(line for line in io if line.startswith("rchar:")).split()[1])


def bytes_waiting(pipe):
    return int.from_bytes(fcntl.ioctl(pipe, termios.FIONREAD, b"\0\0\0\0"), "little")


def read_when_ended(process, timeout=120):
    """How much the process had read when it ended (it is left to be reaped), or None if it goes on."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
            return bytes_read(process)
        time.sleep(0.01)
    return None


class Run:
    """One command at work: its arguments, what shows that it is in the middle of its work, and what shows
    that it cleaned up after the signal."""

    def __init__(self, arguments, working, cleaned, stdout=subprocess.DEVNULL, whole=LARGE):
        self.arguments, self.working, self.cleaned, self.stdout = arguments, working, cleaned, stdout
        self.whole = whole  # what the run reads when nothing stops it; None where a full pipe stops it anyway


def create_run(tmp_path, _large, _listing, size=LARGE):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    sparse(root / "large.bin", size)
    shutil.copy(LAUNCHER, tmp_path / "bundle.exe")  # the bundle of yesterday, which must survive
    return Run(["create", "-o", tmp_path / "bundle.exe", root],
               working=lambda process: temporary_files(tmp_path, "bundle.exe"),
               cleaned=lambda: not temporary_files(tmp_path, "bundle.exe") and
               (tmp_path / "bundle.exe").read_bytes() == LAUNCHER.read_bytes())


def embed_run(tmp_path, _large, _listing):
    head = raw_entry(b"setup.exe", b"", data_size=LARGE)
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(head, total=4 + len(head) + LARGE))
    os.truncate(archive, 4 + len(head) + LARGE)
    # The level is given: the archive's setup.exe is no program, which auto would warn about.
    return Run(["embed", "--execution-level", "asInvoker", "-o", tmp_path / "bundle.exe", archive],
               working=lambda process: temporary_files(tmp_path, "bundle.exe"),
               cleaned=lambda: os.listdir(tmp_path) == ["archive.bin"])


def extract_run(tmp_path, large, _listing):
    return Run(["extract", large, tmp_path / "out"],
               working=lambda process: (tmp_path / "out" / "large.bin").exists(),
               cleaned=lambda: not (tmp_path / "out").exists(), whole=CHECKSUM_PASS + LARGE)


def extract_into_empty_folder_run(tmp_path, large, _listing):
    (tmp_path / "out").mkdir()
    return Run(["extract", large, tmp_path / "out"],
               working=lambda process: (tmp_path / "out" / "large.bin").exists(),
               cleaned=lambda: os.listdir(tmp_path / "out") == [], whole=CHECKSUM_PASS + LARGE)


def extract_empty_files_run(tmp_path, _large, listing):
    # Empty files: nothing is read or written for them, yet the signal must stop the run between them.
    return Run(["extract", listing, tmp_path / "out"],
               working=lambda process: (tmp_path / "out" / DEEP / "entry-00000.txt").exists(),
               cleaned=lambda: not (tmp_path / "out").exists(), whole=None)


def verify_run(_tmp_path, large, _listing):
    return Run(["verify", large], working=lambda process: bytes_read(process) > 64 << 20, cleaned=lambda: True)


def list_run(_tmp_path, _large, listing):
    # Nobody reads the listing: list fills the pipe and waits on it, which the signal must end too.
    return Run(["list", listing], working=lambda process: bytes_waiting(process.stdout) >= 65536,
               cleaned=lambda: True, stdout=subprocess.PIPE, whole=None)


RUNS = {"create": create_run, "embed": embed_run, "extract": extract_run,
        "extract into an empty folder": extract_into_empty_folder_run, "extract of empty files": extract_empty_files_run,
        "verify": verify_run, "list": list_run}


def start_and_wait_for_work(run, ignored=()):
    process = subprocess.Popen([str(SFXPACK), *map(str, run.arguments)], stdout=run.stdout,
                               stderr=subprocess.PIPE, preexec_fn=signals_for_child(ignored))
    deadline = time.monotonic() + 60
    while process.poll() is None and time.monotonic() < deadline:
        try:
            if run.working(process):
                break
        except (FileNotFoundError, StopIteration):
            pass
        time.sleep(0.001)
    assert process.poll() is None, f"the run ended before its work could be interrupted: {process.stderr.read()}"
    assert run.working(process), "the run never showed its work under way"
    return process


@pytest.mark.parametrize("signal_number", SIGNALS, ids=lambda number: signal.Signals(number).name)
@pytest.mark.parametrize("command", RUNS)
def test_signal_while_working_cleans_up_and_kills_by_that_signal(tmp_path, large_bundle, long_listing, command,
                                                                 signal_number):
    run = RUNS[command](tmp_path, large_bundle, long_listing)
    process = start_and_wait_for_work(run)
    process.send_signal(signal_number)
    read = read_when_ended(process)
    if read is None:
        process.kill()
        pytest.fail(f"{command} went on after {signal.Signals(signal_number).name}")
    code = process.wait()
    if run.whole is not None:
        assert read < run.whole, f"{command} read all {read} bytes: the signal did not stop the work"
    stderr = text(process.stderr.read())
    assert code == -signal_number, f"exit {code}: {stderr}"
    assert run.cleaned(), f"{command} left what it made behind: {sorted(os.listdir(tmp_path))}"
    assert not besides_the_level_decision(stderr), f"death by a signal needs no message: {stderr}"


@pytest.mark.parametrize("ignored", [signal.SIGINT, signal.SIGHUP],
                         ids=["SIGINT, as in a script's background job", "SIGHUP, as under nohup"])
def test_inherited_ignored_signal_stays_ignored(tmp_path, large_bundle, long_listing, ignored):
    run = create_run(tmp_path, large_bundle, long_listing, size=200 << 20)
    process = start_and_wait_for_work(run, ignored=(ignored,))
    process.send_signal(ignored)
    assert process.wait(timeout=300) == 0, text(process.stderr.read())
    assert (tmp_path / "bundle.exe").read_bytes() != LAUNCHER.read_bytes(), "the bundle must have been written"


@pytest.mark.parametrize("signal_number", [signal.SIGINT, signal.SIGTERM],
                         ids=lambda number: signal.Signals(number).name)
def test_signal_ends_list_at_once_while_a_terminal_takes_no_more(long_listing, signal_number):
    """A terminal nobody reads (or stopped with Ctrl-S) takes part of a write, then makes it wait: the signal
    cuts that write short, and list must end there rather than wait to write the rest."""
    controller, terminal = os.openpty()
    try:
        run = Run(["list", long_listing], working=asleep_after_writing, cleaned=lambda: True, stdout=terminal,
                  whole=None)
        process = start_and_wait_for_work(run)
        process.send_signal(signal_number)
        if read_when_ended(process, timeout=30) is None:
            process.kill()
            pytest.fail(f"list went on after {signal.Signals(signal_number).name}, waiting for the terminal")
        assert process.wait() == -signal_number, text(process.stderr.read())
    finally:
        os.close(controller)
        os.close(terminal)


def asleep_after_writing(process):
    with open(f"/proc/{process.pid}/io") as io:
        written = int(next(line for line in io if line.startswith("wchar:")).split()[1])
    with open(f"/proc/{process.pid}/stat") as status:
        state = status.read().rsplit(")", 1)[1].split()[0]
    return written > 0 and state == "S"


def test_closed_pipe_ends_list_quietly_and_the_shell_sees_sigpipe(long_listing):
    shell = subprocess.run(["bash", "-c", '"$0" list "$1" | head -n 1 >/dev/null; echo "${PIPESTATUS[0]}"',
                            str(SFXPACK), str(long_listing)], capture_output=True, timeout=60)
    assert text(shell.stdout).strip() == str(128 + signal.SIGPIPE), text(shell.stderr)
    assert shell.stderr == b"", "a closed pipe is no error worth a message"


def test_closed_pipe_with_sigpipe_ignored_ends_list_quietly_too(long_listing):
    process = subprocess.Popen([str(SFXPACK), "list", str(long_listing)], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=signals_for_child(ignored=(signal.SIGPIPE,)))
    assert process.stdout.readline().strip().endswith(DEEP.replace("/", "\\").encode() + b"\\entry-00000.txt")
    process.stdout.close()
    assert process.wait(timeout=60) == -signal.SIGPIPE, "EPIPE must end the run as SIGPIPE does"
    assert process.stderr.read() == b""
