"""Calls that Wine ended before the Windows build of sfxpack answered, told apart from sfxpack's own answers.

Under Wine 8, a program started in a prefix while other programs of the same wineserver come and go now and
then exits 1 at once, writing nothing: 7 starts in 18,600 beside programs ended by SIGINT or SIGHUP, and in
full passes of the suite about one call in a few thousand. Such a call says nothing about sfxpack, whose every
exit 1 says why on stderr. wine_relay.py, through which the pass runs sfxpack.exe, notes the test of each
such call in the file that SFXPACK_WINE_LOSSES names; under_wine.py runs a failed test once more only if it
met one."""
from __future__ import annotations

import os

# What Wine's client prints when its connection to the wineserver breaks under it.
WINE_CLIENT_ERROR = b"wine client error:"


def lost_to_wine(returncode: int, stderr: bytes) -> bool:
    """Whether a call ended as Wine ends a program it lost, not as sfxpack ends: exit 1 with not a byte on
    stderr, or with Wine's client reporting its broken connection."""
    return returncode == 1 and (not stderr or WINE_CLIENT_ERROR in stderr)


def note_loss() -> None:
    """Notes the test that is running (pytest names it in the environment of everything a test starts, build
    tools and their commands included) as one that met a call lost to Wine."""
    losses = os.environ.get("SFXPACK_WINE_LOSSES")
    if losses:
        test = os.environ.get("PYTEST_CURRENT_TEST", "").rsplit(" ", 1)[0]  # "node id (call)"
        with open(losses, "a", encoding="utf-8") as noted:
            noted.write(f"{test}\n")


def failures_to_run_again(code: int, failed: list[str], losses: str) -> list[str]:
    """The failed tests of a pytest run (exit `code`) to run once more: all of them if each one met a call
    lost to Wine (`losses`: a test's node id a line); none if the run failed in another way or if any
    failure is one of sfxpack's own, since then the run has failed whatever a second run would say."""
    lost = set(losses.splitlines())
    if code != 1 or not failed or any(test not in lost for test in failed):
        return []
    return failed
