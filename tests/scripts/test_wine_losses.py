"""The Windows build's pass under wine64 runs a failed test once more only when Wine, not sfxpack.exe, ended a
call of that test: the signature of such a call, and the hand-over from conftest.py to under_wine.py."""
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from support.wine_losses import lost_to_wine, failures_to_run_again

REPOSITORY = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "tests" / "packer"))
from under_wine import failed_tests  # noqa: E402


@pytest.mark.parametrize("returncode, stdout, stderr, lost", [
    (1, b"", b"", True),
    (1, b"", b"wine client error:4c: read: Connection reset by peer\n", True),
    (1, b"", b"sfxpack: payload: cannot be read: Permission denied\n", False),
    (1, b"setup.exe\n", b"", False),
    (2, b"", b"", False),
    (0, b"", b"", False),
    (130, b"", b"", False),
], ids=["silent exit 1", "Wine's client error", "sfxpack's own fault", "output on stdout", "exit 2", "success",
        "interrupted"])
def test_only_wine_s_ways_of_ending_a_call_count_as_lost(returncode, stdout, stderr, lost):
    assert lost_to_wine(returncode, stdout, stderr) == lost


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


def run_suite_against(tmp_path, program: str, test_body: str, **environment) -> subprocess.CompletedProcess:
    """pytest on one test file that calls sfxpack through the packer suite's run_sfxpack, with a shell stand-in
    running `program` as sfxpack; the file's test is `test_body` under `def test_call(case):`."""
    stand_in = tmp_path / "sfxpack"
    stand_in.write_text(f"#!/bin/sh\n{program}\n")
    stand_in.chmod(0o755)
    (tmp_path / "test_stand_in.py").write_text(textwrap.dedent(f"""\
        import sys
        import pytest
        sys.path[:0] = [{str(REPOSITORY / "tests" / "packer")!r}, {str(REPOSITORY / "tests")!r}]
        from conftest import run_sfxpack

        @pytest.mark.parametrize("case", ["a case, with blanks"])
        def test_call(case):
            {test_body}
        """))
    return subprocess.run([sys.executable, "-m", "pytest", "-rf", "-p", "no:cacheprovider", "test_stand_in.py"],
                          cwd=tmp_path, env={**os.environ, "SFXPACK": str(stand_in), **environment},
                          capture_output=True, timeout=120)


@pytest.mark.parametrize("program, again", [
    ("exit 1", True),
    ("echo 'sfxpack: x: cannot be read' >&2; exit 1", False),
], ids=["sfxpack.exe ended silently", "sfxpack.exe said why"])
def test_conftest_notes_the_lost_call_under_the_name_pytest_reports_its_failure_by(tmp_path, program, again):
    losses = tmp_path / "losses.txt"
    run = run_suite_against(tmp_path, program, 'assert run_sfxpack("list", "bundle.exe").returncode == 0',
                            SFXPACK_SYSTEM="windows", SFXPACK_WINE_LOSSES=str(losses))
    failed = failed_tests(run.stdout)
    assert failed == ["test_stand_in.py::test_call[a case, with blanks]"], run.stdout
    noted = losses.read_text() if losses.exists() else ""
    assert failures_to_run_again(run.returncode, failed, noted) == (failed if again else []), noted


def test_the_linux_build_may_not_exit_1_without_a_word(tmp_path):
    # What makes a silent exit 1 Wine's under wine64 is that the Linux build never ends so: each call through
    # run_sfxpack is held to it.
    run = run_suite_against(tmp_path, "exit 1", 'run_sfxpack("list", "bundle.exe")', SFXPACK_SYSTEM="posix")
    assert run.returncode == 1 and b"exited 1 and wrote nothing on stderr" in run.stdout, run.stdout
