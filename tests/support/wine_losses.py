"""Calls that Wine ended before the Windows build of sfxpack answered, told apart from sfxpack's own answers.

Under Wine 8, a program started in a prefix just as another program of the same wineserver ends by a signal
(SIGINT or SIGHUP to Wine's process) now and then exits 1 at once, writing nothing: 7 starts in 18,600
beside such signals, none in 9,500 beside programs that end normally or by SIGKILL. Such a call says nothing about sfxpack,
whose every exit 1 says why on stderr. conftest.py notes the test of each such call in the file that
SFXPACK_WINE_LOSSES names; under_wine.py runs a failed test once more only if it met one."""
from __future__ import annotations

# What Wine's client prints when its connection to the wineserver breaks under it.
WINE_CLIENT_ERROR = b"wine client error:"


def lost_to_wine(returncode: int, stdout: bytes, stderr: bytes) -> bool:
    """Whether a call ended as Wine ends a program it lost, not as sfxpack ends: exit 1 with not a byte on
    either stream, or with Wine's client reporting its broken connection."""
    return returncode == 1 and ((not stdout and not stderr) or WINE_CLIENT_ERROR in stderr)


def failures_to_run_again(code: int, failed: list[str], losses: str) -> list[str]:
    """The failed tests of a pytest run (exit `code`) to run once more: all of them if each one met a call
    lost to Wine (`losses`: a test's node id a line); none if the run failed in another way or if any
    failure is one of sfxpack's own, since then the run has failed whatever a second run would say."""
    lost = set(losses.splitlines())
    if code != 1 or not failed or any(test not in lost for test in failed):
        return []
    return failed
