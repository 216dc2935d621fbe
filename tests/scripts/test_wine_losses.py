"""The Windows build's pass under wine64 runs a failed test once more only when Wine, not sfxpack.exe, ended a
call of that test: the signature of such a call, the rule for a run, the relay that notes such calls while
it passes everything else through unchanged, and the pass's verdict once such tests ran again. The stand-ins
run from a folder named as a user's checkout may be, with a blank and Japanese."""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

from support.wine_losses import failures_to_run_again, lost_to_wine

REPOSITORY = Path(__file__).resolve().parents[2]
RELAY = REPOSITORY / "tests" / "support" / "wine_relay.py"
sys.path.insert(0, str(REPOSITORY / "tests" / "packer"))
from under_wine import failed_tests, run_side_by_side  # noqa: E402


@pytest.mark.parametrize("returncode, stderr, lost", [
    (1, b"", True),
    (1, b"wine client error:4c: read: Connection reset by peer\n", True),
    (1, b"sfxpack: payload: cannot be read: Permission denied\n", False),
    (2, b"", False),
    (0, b"", False),
    (130, b"", False),
], ids=["silent exit 1", "Wine's client error", "sfxpack's own fault", "exit 2", "success", "interrupted"])
def test_only_wine_s_ways_of_ending_a_call_count_as_lost(returncode, stderr, lost):
    assert lost_to_wine(returncode, stderr) == lost


A, B = "tests/packer/test_a.py::test_one", "tests/packer/test_b.py::test_two[SIGINT, as in a job]"


@pytest.mark.parametrize("code, failed, losses, again", [
    (1, [A], f"{A}\n", [A]),
    (1, [A, B], f"{B}\n{A}\n{A}\n", [A, B]),
    (1, [A, B], f"{A}\n", []),
    (1, [A], f"{B}\n", []),
    (1, [A], "", []),
    (2, [A], f"{A}\n", []),
    (1, [], f"{A}\n", []),
], ids=["the failed test met a loss", "every failed test met one", "one failure is sfxpack's own",
        "a loss in a test that passed", "no loss", "the run was stopped", "nothing failed by name"])
def test_a_run_is_repeated_only_if_every_failed_test_met_a_loss(code, failed, losses, again):
    assert failures_to_run_again(code, failed, losses) == again


def test_failures_and_set_up_errors_are_both_read_from_the_summary():
    summary = (b"=========================== short test summary info ============================\n"
               b"FAILED tests/packer/test_a.py::test_one[a, b] - AssertionError: exit 1\n"
               b"ERROR tests/packer/test_b.py::test_two - AssertionError: windows create: exit 1: \n"
               b"==== 1 failed, 1 error in 1.00s ====\n")
    assert failed_tests(summary) == ["tests/packer/test_a.py::test_one[a, b]", "tests/packer/test_b.py::test_two"]


def shell_script(path: Path, script: str) -> Path:
    path.write_text(f"#!/bin/sh\n{script}\n")
    path.chmod(0o755)
    return path


@pytest.fixture
def folder(tmp_path):
    """A folder named as a user's checkout may be, with a copy of the relay and what it imports."""
    odd = tmp_path / "my projects" / "セットアップ"
    shutil.copytree(RELAY.parent, odd / "support", ignore=shutil.ignore_patterns("__pycache__"))
    return odd


def stand_in(folder: Path, script: str) -> Path:
    """A program of `script` (sh) that plays sfxpack.exe, run through the relay as the pass runs it."""
    program = shell_script(folder / "program", script)
    relay = shlex.join(["/usr/bin/python3", "-S", str(folder / "support" / RELAY.name), str(program)])
    return shell_script(folder / "sfxpack", f'exec {relay} "$@"')


@pytest.mark.parametrize("script, code, stderr", [
    ("echo listing; echo 'sfxpack: a: b' >&2; exit 1", 1, b"sfxpack: a: b\n"),
    ("printf '%s' \"$*\" >&2; exit 0", 0, b"list a b"),
    ("exit 2", 2, b""),
    ("exit 130", 130, b""),
    ("kill -TERM $$", -signal.SIGTERM, b""),
], ids=["a fault", "the arguments", "a usage error", "Ctrl-C's exit code", "death by a signal"])
def test_the_relay_passes_the_program_s_answer_through(folder, script, code, stderr):
    losses = folder / "losses.txt"
    run = subprocess.run([stand_in(folder, script), "list", "a", "b"], capture_output=True, timeout=60,
                         env={**os.environ, "SFXPACK_WINE_LOSSES": str(losses)})
    assert (run.returncode, run.stderr) == (code, stderr)
    assert run.stdout == (b"listing\n" if "listing" in script else b"")
    assert not losses.exists(), "only a silent exit 1 is Wine's"


def test_the_relay_passes_sigint_on_and_keeps_an_ignored_one_ignored(folder):
    script = "trap 'echo interrupted >&2; exit 130' INT; touch started; while :; do sleep 0.05; done"
    for ignored in (False, True):
        (folder / "started").unlink(missing_ok=True)
        process = subprocess.Popen([stand_in(folder, script)], cwd=folder, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN if ignored else signal.SIG_DFL))
        deadline = time.monotonic() + 30
        while not (folder / "started").exists() and time.monotonic() < deadline:
            time.sleep(0.02)
        process.send_signal(signal.SIGINT)
        if ignored:
            with pytest.raises(subprocess.TimeoutExpired):
                process.wait(timeout=1)
            process.kill()
            process.wait(timeout=30)
        else:
            assert process.wait(timeout=30) == 130
            assert process.stderr.read() == b"interrupted\n"


def test_a_call_lost_to_wine_is_noted_under_the_name_pytest_reports_its_failure_by(folder):
    # Through a shell, as a build does it: the test's name reaches the relay in the environment alone.
    wrapper = stand_in(folder, "exit 1")
    (folder / "test_stand_in.py").write_text(textwrap.dedent(f"""\
        import subprocess
        import pytest

        @pytest.mark.parametrize("case", ["a case, with blanks"])
        def test_call(case):
            assert subprocess.run(["sh", "-c", {shlex.quote(str(wrapper)) + " list bundle.exe"!r}]).returncode == 0

        def test_a_fault_of_its_own():
            assert False, "a verdict on sfxpack"
        """))
    losses = folder / "losses.txt"
    run = subprocess.run([sys.executable, "-m", "pytest", "-rfE", "-p", "no:cacheprovider", "test_stand_in.py"],
                         cwd=folder, env={**os.environ, "SFXPACK_WINE_LOSSES": str(losses)}, capture_output=True,
                         timeout=120)
    failed = failed_tests(run.stdout)
    lost = "test_stand_in.py::test_call[a case, with blanks]"
    assert sorted(failed) == sorted([lost, "test_stand_in.py::test_a_fault_of_its_own"]), run.stdout
    noted = losses.read_text()
    assert failures_to_run_again(run.returncode, [lost], noted) == [lost], noted
    assert failures_to_run_again(run.returncode, failed, noted) == [], "a fault of its own fails the run"


def test_the_linux_build_may_not_exit_1_without_a_word(folder):
    # What makes a silent exit 1 Wine's under wine64 is that the Linux build never ends so: each call through
    # run_sfxpack is held to it.
    program = shell_script(folder / "sfxpack", "exit 1")
    (folder / "test_silent.py").write_text(textwrap.dedent(f"""\
        import sys
        sys.path[:0] = [{str(REPOSITORY / "tests" / "packer")!r}, {str(REPOSITORY / "tests")!r}]
        from conftest import run_sfxpack

        def test_call():
            run_sfxpack("list", "bundle.exe")
        """))
    run = subprocess.run([sys.executable, "-m", "pytest", "-rf", "-p", "no:cacheprovider", "test_silent.py"],
                         cwd=folder, env={**os.environ, "SFXPACK": str(program), "SFXPACK_SYSTEM": "posix"},
                         capture_output=True, timeout=120)
    assert run.returncode == 1 and b"exited 1 and wrote nothing on stderr" in run.stdout, run.stdout


class ThisUser:
    """The test user of a pass run by an ordinary user: every run is this process's own."""
    def popen_options(self):
        return {}


class Pass:
    """What run_side_by_side needs of the pass's Wine machine: a work folder and the user who runs the tests."""
    def __init__(self, root: Path):
        self.root, self.user = root, ThisUser()


# Each stand-in call is lost to Wine (a silent exit 1) the first `lost` times it is made, then answers.
LOST_CALLS = """\
import os, subprocess
from pathlib import Path

def test_call():
    calls = Path("calls")
    made = int(calls.read_text()) if calls.exists() else 0
    calls.write_text(str(made + 1))
    script = "exit 1" if made < {lost} else "exit 0"
    assert subprocess.run([os.environ["SFXPACK"], script]).returncode == 0
"""


@pytest.mark.parametrize("lost, own_fault, code", [
    (1, False, 0),
    (2, False, 1),
    (1, True, 1),
], ids=["lost once, then passed", "lost again when run once more", "beside a fault of sfxpack's own"])
def test_the_pass_fails_only_if_a_test_fails_again_or_fails_on_its_own(folder, capfd, lost, own_fault, code):
    checkout = folder / "checkout"
    (checkout / "tests").mkdir(parents=True)
    (checkout / "tests" / "test_lost.py").write_text(LOST_CALLS.format(lost=lost))
    groups = [["tests/test_lost.py"]]
    if own_fault:
        (checkout / "tests" / "test_own.py").write_text("def test_verdict():\n    assert False, 'sfxpack'\n")
        groups.append(["tests/test_own.py"])
    sfxpack = shell_script(folder / "sfxpack", f'exec {shlex.join(["/usr/bin/python3", "-S", str(RELAY)])} sh -c "$1"')
    environment = {**os.environ, "SFXPACK": str(sfxpack), "PYTHONDONTWRITEBYTECODE": "1"}
    environment.pop("PYTEST_ADDOPTS", None)
    got = run_side_by_side(groups, [], environment, Pass(folder), checkout)
    shown = capfd.readouterr().out
    assert got == code, f"the pass ends {got}, not {code}:\n{shown}"
    assert ("once more: passed" in shown) == (code == 0 or own_fault), shown
    if code == 0:
        assert "test_lost.py: exit 1\n" not in shown, f"a group whose lost call passed is shown as failed:\n{shown}"
