"""create's refusals and warnings: each names the file, and a failed run leaves nothing behind."""
import fcntl
import hashlib
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time
from pathlib import Path

import pytest

from conftest import (ON_WINDOWS, SFXPACK, leftovers, make_payload, run_sfxpack, signals_for_child, text,
                      with_system_error)
from pe_fixtures import installer_manifest, pe_image

FORMAT_LIMIT = 1 << 32
LAUNCHER_LIMIT = 3 << 29


def refused(result, folder, target="bundle.exe"):
    """Checks the exit code of a fault in the input and that no bundle or temporary file was left."""
    assert result.returncode == 1, f"exit {result.returncode}: {text(result.stderr)}"
    assert leftovers(folder, target) == [], "a failed run must leave no bundle and no temporary file"
    return text(result.stderr)


# Such a name exists on a Linux file system alone: Wine lists it, but cannot open a file by it.
LINKS = pytest.mark.posix_only(reason="Wine shows a symbolic link as the file it points to, not as a reparse point")
NOT_ON_WINDOWS = pytest.mark.posix_only(reason="Windows forbids these characters, and a trailing dot or space, in "
                                               "names")


@pytest.mark.parametrize("name, message", [
    ("CON", "is a device name on Windows"),
    ("nul.txt", "is a device name on Windows"),
    ("COM1.log", "is a device name"),
    ("LPT9", "is a device name"),
    ("COM0", "is a device name"),
    ("lpt0.txt", "is a device name"),
    ("CONIN$", "is a device name"),
    ("conout$.log", "is a device name"),
    pytest.param("a<b", "holds '<', which Windows does not allow in names", marks=NOT_ON_WINDOWS),
    pytest.param("a>b", "holds '>'", marks=NOT_ON_WINDOWS),
    ("a:b", "holds ':'"),
    pytest.param('a"b', "holds '\"'", marks=NOT_ON_WINDOWS),
    pytest.param("a|b", "holds '|'", marks=NOT_ON_WINDOWS),
    pytest.param("a?b", "holds '?'", marks=NOT_ON_WINDOWS),
    pytest.param("a*b", "holds '*'", marks=NOT_ON_WINDOWS),
    pytest.param("back\\slash", "holds '\\'", marks=NOT_ON_WINDOWS),
    pytest.param("tab\there", "holds a control character", marks=NOT_ON_WINDOWS),
    pytest.param("trailing.", "ends in a dot, which Windows would drop", marks=NOT_ON_WINDOWS),
    pytest.param("trailing ", "ends in a space, which Windows would drop", marks=NOT_ON_WINDOWS),
    ("sub/CON/x.txt", "holds 'CON', a device name on Windows"),
    pytest.param("sub/dot./x.txt", "holds 'dot.', which ends in a dot, which Windows would drop", marks=NOT_ON_WINDOWS),
])
def test_name_that_cannot_exist_on_windows_is_an_error_that_names_the_file(tmp_path, name, message):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", name: b"bad"})
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root / name}: its name {message}".replace("\t", "\\t") in stderr, stderr
    quoted = re.findall(r"'[^']*'", stderr)
    assert len(quoted) == len(set(quoted)), f"a name is quoted twice: {stderr}"


def test_name_the_code_page_cannot_represent_is_an_error(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "表.txt": b"kanji", "smile😀.txt": b":)"})
    western = refused(run_sfxpack("create", "--codepage", "1252", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root / '表.txt'}: its name holds '表', which code page 1252 cannot represent" in western
    japanese = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root / 'smile😀.txt'}: its name holds '😀', which code page 932 cannot represent" in japanese
    assert "表.txt" not in japanese


@pytest.mark.posix_only(reason="a Linux name is bytes; a Windows name is UTF-16 and always converts")
def test_name_that_is_not_utf8_is_an_error(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x"})
    with open(os.path.join(os.fsencode(root), b"caf\xe9.txt"), "wb") as latin1:
        latin1.write(b"a name in Latin-1, not UTF-8")
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert "its name is not valid UTF-8" in stderr


def test_name_longer_than_259_bytes_once_converted_is_an_error(tmp_path):
    # 80 kanji are 240 bytes of UTF-8 (a Linux name holds 255) but 160 in code page 932.
    folder = "表" * 80
    fits = "/".join(["a" * 100, "b" * 100, "c" * 57])   # 259 bytes with the separators
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", fits: b"fits", f"{folder}/{folder}/x": b"long"})
    stderr = refused(run_sfxpack("create", "--temp-path-length", "0", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root}/{folder}/{folder}/x: its name is 323 bytes long in code page 932, more than the 259" in stderr
    assert "c" * 57 not in stderr, "a name of exactly 259 bytes fits"


def test_names_that_collide_ignoring_case_are_an_error_naming_both(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "Readme.txt": b"1", "README.TXT": b"2"})
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root / 'Readme.txt'}: its name differs only in case from that of {root / 'README.TXT'}" in stderr


@pytest.mark.parametrize("arrange", [
    lambda root: None,
    lambda root: (root / "empty" / "inner").mkdir(parents=True),
    pytest.param(lambda root: (root / "link.txt").symlink_to("/etc/hostname"), marks=LINKS),
    pytest.param(lambda root: os.mkfifo(root / "pipe"), marks=pytest.mark.posix_only(reason="a FIFO is a Unix file")),
], ids=["nothing", "only empty folders", "only a symbolic link", "only a pipe"])
def test_payload_without_a_file_is_refused(tmp_path, arrange):
    root = make_payload(tmp_path / "payload", {})
    arrange(root)
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root}: holds no file to pack" in stderr, stderr


def test_every_bad_name_is_reported_not_only_the_first(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "CON": b"", "a?b": b"", "fine.txt": b""})
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    errors = [line for line in stderr.splitlines() if not line.startswith("sfxpack: warning:")]
    assert len(errors) == 2, stderr


@pytest.mark.parametrize("size, message", [
    (LAUNCHER_LIMIT + 1, "more than the 1610612736 (1.5 GiB) that the 32-bit launcher is known to map"),
    (FORMAT_LIMIT, "the archive format holds at most 4 GiB"),
])
def test_payload_too_large_to_carry_is_refused_before_anything_is_read(tmp_path, size, message):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x"})
    with open(root / "huge.bin", "wb") as huge:
        huge.truncate(size)  # sparse: nothing is stored, and reading it would take long
    started = time.monotonic()
    stderr = refused(run_sfxpack("create", "-o", tmp_path / "bundle.exe", root), tmp_path)
    assert f"sfxpack: {root}: needs an archive of" in stderr and message in stderr, stderr
    assert time.monotonic() - started < 5, "the limit must be checked from the sizes, not by reading"


# (arguments, what sfxpack says, the system's words for the error on Linux that follow it)
FAULTS_IN_THE_INPUT = [
    (["create", "-o", "{tmp}/bundle.exe", "{tmp}/missing"], "sfxpack: {tmp}/missing: cannot be examined", ""),
    (["create", "-o", "{tmp}/bundle.exe", "{tmp}/payload/setup.exe"], "sfxpack: {tmp}/payload/setup.exe: is not a folder",
     ""),
    (["create", "-o", "{tmp}/payload", "{tmp}/payload"], "sfxpack: {tmp}/payload: is a folder", ""),
    (["create", "-o", "{tmp}/nowhere/bundle.exe", "{tmp}/payload"], "the folder {tmp}/nowhere does not exist", ""),
    (["create", "--stub", "{tmp}/payload/setup.exe", "-o", "{tmp}/bundle.exe", "{tmp}/payload"],
     "sfxpack: {tmp}/payload/setup.exe: is not a usable 32-bit PE executable", ""),
    (["create", "--stub", "{tmp}/missing.exe", "-o", "{tmp}/bundle.exe", "{tmp}/payload"],
     "sfxpack: {tmp}/missing.exe: cannot be opened: ", "No such file or directory"),
]


@pytest.mark.parametrize("arguments, message, system_words", FAULTS_IN_THE_INPUT)
def test_fault_in_the_input_exits_1_and_names_the_file(tmp_path, arguments, message, system_words):
    make_payload(tmp_path / "payload", {"setup.exe": b"not a program"})
    result = run_sfxpack(*[argument.format(tmp=tmp_path) for argument in arguments])
    stderr = refused(result, tmp_path)
    assert with_system_error(message.format(tmp=tmp_path), system_words).search(stderr), stderr


@pytest.mark.parametrize("arguments, environment, message", [
    (["create", "payload"], {}, "create needs -o BUNDLE.exe"),
    (["create", "-o", "b.exe"], {}, "create takes PAYLOAD_DIR"),
    (["create", "--codepage", "4242", "-o", "b.exe", "payload"], {}, "code page 4242 is not known"),
    (["create", "-o", "b.exe", "payload"], {"SOURCE_DATE_EPOCH": "yesterday"}, "SOURCE_DATE_EPOCH must be a number"),
    (["frobnicate"], {}, "unknown command 'frobnicate'"),
    (["list"], {}, "list takes BUNDLE.exe"),
    ([], {}, "no command given"),
])
def test_wrong_usage_exits_2_with_a_hint(tmp_path, arguments, environment, message):
    make_payload(tmp_path / "payload", {"setup.exe": b"x"})
    result = run_sfxpack(*arguments, env=environment, cwd=tmp_path)
    assert result.returncode == 2, text(result.stderr)
    assert f"sfxpack: {message}" in text(result.stderr)
    assert "Try 'sfxpack --help'" in text(result.stderr)
    assert not (tmp_path / "b.exe").exists()


def test_help_and_version_go_to_stdout_and_succeed():
    for arguments in (["--help"], ["create", "--help"], ["--version"]):
        result = run_sfxpack(*arguments)
        assert result.returncode == 0 and result.stderr == b"", arguments
        assert text(result.stdout).startswith("Usage: sfxpack" if "--help" in arguments else "sfxpack "), arguments
    assert "sfxpack create -o BUNDLE.exe" in text(run_sfxpack("--help").stdout)


@pytest.mark.parametrize("with_link", [False, pytest.param(True, marks=LINKS)], ids=["", "and a symbolic link"])
def test_usable_payload_with_odd_contents_succeeds_with_one_warning_each(tmp_path, with_link):
    root = make_payload(tmp_path / "payload", {"tool.exe": b"not setup", "表/x.txt": b"x", "keep/file": b"f"})
    (root / "empty" / "inner").mkdir(parents=True)
    if with_link:
        (root / "link.txt").symlink_to("tool.exe")
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)
    assert result.stdout == b""
    lines = text(result.stderr).splitlines()
    warnings = [line for line in lines if line.startswith("sfxpack: warning: ")]
    assert [line for line in lines if line not in warnings] == [
        f"sfxpack: {tmp_path / 'bundle.exe'}: execution level asInvoker: the payload has no setup.exe at its top "
        "to take the level from"], "besides the warnings, only the execution-level decision"
    expected = [f"{root}: has no setup.exe at its top: the bundle can only unpack into a folder named on its "
                "command line; add a setup.exe to make an installer",
                f"{root / 'empty'}: holds no files: skipped",
                f"{root / '表/x.txt'}: this name uses characters outside ASCII; the bundle unpacks them correctly "
                "only on Windows whose ANSI code page is 932"]
    if with_link:
        expected.append(f"{root / 'link.txt'}: is a symbolic link: skipped (links are never followed)")
    for part in expected:
        assert sum(part in line for line in warnings) == 1, f"{part!r} not warned once in {warnings}"
    assert len(warnings) == len(expected), warnings
    assert "\r" not in text(result.stderr), "no progress line when stderr is not a terminal"


def test_setup_exe_in_any_case_counts_as_the_installer(tmp_path):
    root = make_payload(tmp_path / "payload", {"Setup.EXE": pe_image(32, installer_manifest("asInvoker"))})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)
    assert text(result.stderr) == (f"sfxpack: {tmp_path / 'bundle.exe'}: execution level asInvoker: "
                                   "setup.exe's manifest asks for asInvoker\n")


# Wine's console, drawn on the terminal, hides and shows the cursor and erases lines with sequences of its own.
WINE_CONSOLE_CONTROL = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def run_on_terminal(*arguments):
    """Runs sfxpack with stderr on a pseudo-terminal; returns the exit code and all it wrote there."""
    leader, follower = pty.openpty()
    # Wide enough that no line wraps where Wine's console would break it.
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    process = subprocess.Popen([str(SFXPACK), *map(str, arguments)], stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    written = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        written += chunk
    os.close(leader)
    shown = written.decode("utf-8", errors="replace")
    return process.wait(timeout=60), WINE_CONSOLE_CONTROL.sub("", shown) if ON_WINDOWS else shown


def test_terminal_shows_progress_unless_quiet(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32) + b"x" * 3_000_000, "b.txt": b"b"})
    code, shown = run_on_terminal("create", "-o", tmp_path / "loud.exe", root)
    assert code == 0, shown
    assert "packing 2.9 MiB of 2.9 MiB, 2 of 2 files" in shown, shown
    assert f"{tmp_path / 'loud.exe'}: 2 files" in shown, "a closing summary on a terminal"
    assert "execution level requireAdministrator: setup.exe is a 32-bit program" in shown, "the decision, one line"
    digest = hashlib.sha256((tmp_path / "loud.exe").read_bytes()).hexdigest()
    assert shown.rstrip().endswith(f"{digest}  {tmp_path / 'loud.exe'}"), f"ends as sha256sum prints: {shown!r}"
    code, shown = run_on_terminal("create", "--quiet", "-o", tmp_path / "quiet.exe", root)
    assert (code, shown) == (0, "")


def interrupt_while_packing(process, folder):
    """Waits for the run's temporary file beside its target, then stops the run there, so that it can
    neither finish nor move its file; returns what the folder held then. Fails when the run ended first."""
    deadline = time.monotonic() + 30
    while not leftovers(folder, "bundle.exe") and time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.005)
    process.send_signal(signal.SIGSTOP)  # does nothing to a run already reaped
    if process.returncode is not None or \
            os.waitid(os.P_PID, process.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT).si_code != os.CLD_STOPPED:
        stderr = text(process.communicate()[1])
        pytest.fail(f"the run ended (exit {process.returncode}) before it could be interrupted with a temporary file "
                    f"beside its target; the folder holds {leftovers(folder, 'bundle.exe')}: {stderr}")
    return leftovers(folder, "bundle.exe")


@pytest.mark.posix_only(reason="SIGSTOP and death by SIGINT are Unix matters; Ctrl-C on Windows is checked in "
                                "test_windows_guards.py")
def test_interrupted_run_removes_its_temporary_file(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x"})
    with open(root / "big.bin", "wb") as big:
        big.truncate(900 << 20)
    process = subprocess.Popen([str(SFXPACK), "create", "-o", str(tmp_path / "bundle.exe"), str(root)],
                               stderr=subprocess.PIPE, preexec_fn=signals_for_child())
    try:
        temporary = interrupt_while_packing(process, tmp_path)
        assert len(temporary) == 1 and temporary[0].startswith(".bundle.exe."), \
            f"one hidden temporary file beside the target while packing, not {temporary}"
        process.send_signal(signal.SIGINT)
        process.send_signal(signal.SIGCONT)
        assert process.wait(timeout=60) == -signal.SIGINT
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert leftovers(tmp_path, "bundle.exe") == [], "the signal must remove the temporary file"


@pytest.mark.parametrize("level, setup, reason", [
    ("requireAdministrator", pe_image(32), "setup.exe is a 32-bit program without a manifest"),
    ("requireAdministrator", pe_image(32, manifest=installer_manifest()),
     "setup.exe is a 32-bit program whose manifest names no execution level"),
    ("asInvoker", None, "the payload has no setup.exe at its top to take the level from"),
])
def test_execution_level_decision_is_one_line_also_in_a_log_unless_quiet(tmp_path, level, setup, reason):
    # A CI log must tell that the bundle will ask for elevation; only --quiet keeps it out.
    root = make_payload(tmp_path / "payload", {"readme.txt": b"r", **({"setup.exe": setup} if setup else {})})
    logged = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert logged.returncode == 0, text(logged.stderr)
    decisions = [line for line in text(logged.stderr).splitlines() if "execution level" in line]
    assert decisions == [f"sfxpack: {tmp_path / 'bundle.exe'}: execution level {level}: {reason}" +
                         ("" if setup is None else ", so Windows' installer detection will demand elevation for it")]
    quiet = run_sfxpack("create", "--quiet", "-o", tmp_path / "quiet.exe", root)
    assert quiet.returncode == 0 and "execution level" not in text(quiet.stderr), text(quiet.stderr)


@pytest.mark.windows_only(reason="a backslash separates folders only on Windows")
def test_names_below_a_payload_typed_with_a_backslash_keep_that_separator(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (root / "empty").mkdir()
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", f"{root}\\")
    assert result.returncode == 0, text(result.stderr)
    assert f"sfxpack: warning: {root}\\empty: holds no files" in text(result.stderr), text(result.stderr)
