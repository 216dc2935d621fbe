"""The Windows build's pass under wine64 runs a failed test once more only when Wine, not sfxpack.exe, ended a
call of that test: the signature of such a call, the rule for a run, and the relay that notes such calls while
it passes everything else through unchanged."""
import os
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
from under_wine import failed_tests  # noqa: E402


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


def stand_in(folder: Path, script: str) -> Path:
    """A program of `script` (sh) that plays sfxpack.exe, run through the relay as the pass runs it."""
    program = shell_script(folder / "program", script)
    return shell_script(folder / "sfxpack", f'exec /usr/bin/python3 -S {RELAY} {program} "$@"')


@pytest.mark.parametrize("script, code, stderr", [
    ("echo listing; echo 'sfxpack: a: b' >&2; exit 1", 1, b"sfxpack: a: b\n"),
    ("printf '%s' \"$*\" >&2; exit 0", 0, b"list a b"),
    ("exit 2", 2, b""),
    ("exit 130", 130, b""),
    ("kill -TERM $$", -signal.SIGTERM, b""),
], ids=["a fault", "the arguments", "a usage error", "Ctrl-C's exit code", "death by a signal"])
def test_the_relay_passes_the_program_s_answer_through(tmp_path, script, code, stderr):
    losses = tmp_path / "losses.txt"
    run = subprocess.run([stand_in(tmp_path, script), "list", "a", "b"], capture_output=True, timeout=60,
                         env={**os.environ, "SFXPACK_WINE_LOSSES": str(losses)})
    assert (run.returncode, run.stderr) == (code, stderr)
    assert run.stdout == (b"listing\n" if "listing" in script else b"")
    assert not losses.exists(), "only a silent exit 1 is Wine's"


def test_the_relay_passes_sigint_on_and_keeps_an_ignored_one_ignored(tmp_path):
    script = "trap 'echo interrupted >&2; exit 130' INT; touch started; while :; do sleep 0.05; done"
    for ignored in (False, True):
        (tmp_path / "started").unlink(missing_ok=True)
        process = subprocess.Popen([stand_in(tmp_path, script)], cwd=tmp_path, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN if ignored else signal.SIG_DFL))
        deadline = time.monotonic() + 30
        while not (tmp_path / "started").exists() and time.monotonic() < deadline:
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


def test_a_call_lost_to_wine_is_noted_under_the_name_pytest_reports_its_failure_by(tmp_path):
    # Through make, as a build does it: the test's name reaches the relay in the environment alone.
    wrapper = stand_in(tmp_path, "exit 1")
    (tmp_path / "test_stand_in.py").write_text(textwrap.dedent(f"""\
        import subprocess
        import pytest

        @pytest.mark.parametrize("case", ["a case, with blanks"])
        def test_call(case):
            assert subprocess.run(["sh", "-c", "{wrapper} list bundle.exe"]).returncode == 0

        def test_a_fault_of_its_own():
            assert False, "a verdict on sfxpack"
        """))
    losses = tmp_path / "losses.txt"
    run = subprocess.run([sys.executable, "-m", "pytest", "-rfE", "-p", "no:cacheprovider", "test_stand_in.py"],
                         cwd=tmp_path, env={**os.environ, "SFXPACK_WINE_LOSSES": str(losses)}, capture_output=True,
                         timeout=120)
    failed = failed_tests(run.stdout)
    lost = "test_stand_in.py::test_call[a case, with blanks]"
    assert sorted(failed) == sorted([lost, "test_stand_in.py::test_a_fault_of_its_own"]), run.stdout
    noted = losses.read_text()
    assert failures_to_run_again(run.returncode, [lost], noted) == [lost], noted
    assert failures_to_run_again(run.returncode, failed, noted) == [], "a fault of its own fails the run"


def test_the_linux_build_may_not_exit_1_without_a_word(tmp_path):
    # What makes a silent exit 1 Wine's under wine64 is that the Linux build never ends so: each call through
    # run_sfxpack is held to it.
    program = shell_script(tmp_path / "sfxpack", "exit 1")
    (tmp_path / "test_silent.py").write_text(textwrap.dedent(f"""\
        import sys
        sys.path[:0] = [{str(REPOSITORY / "tests" / "packer")!r}, {str(REPOSITORY / "tests")!r}]
        from conftest import run_sfxpack

        def test_call():
            run_sfxpack("list", "bundle.exe")
        """))
    run = subprocess.run([sys.executable, "-m", "pytest", "-rf", "-p", "no:cacheprovider", "test_silent.py"],
                         cwd=tmp_path, env={**os.environ, "SFXPACK": str(program), "SFXPACK_SYSTEM": "posix"},
                         capture_output=True, timeout=120)
    assert run.returncode == 1 and b"exited 1 and wrote nothing on stderr" in run.stdout, run.stdout
