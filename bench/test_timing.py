"""The timer's own readings: a fault here would print figures that look plausible and are wrong, which no
smoke run notices (a round order that never rotates, processor time missing the Windows program's)."""
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import timing  # noqa: E402
from winenv import BenchError, WineSession  # noqa: E402

PYTHON = "/usr/bin/python3"
BURN = f"{PYTHON} -c 'import time\nend = time.process_time() + 0.4\nwhile time.process_time() < end: pass'"


def recording_run(order: list[str]):
    def run(command, env, server_pid):
        order.append(command)
        return timing.Run(elapsed=1.0, cpu=0.5, server_cpu=0.0), 0, ""
    return run


def test_Interleaved_RotatesTheStartingToolEveryRound_AndRecordsWhereEachRan():
    order: list[str] = []
    verified: list[tuple[str, int]] = []
    commands = {"a": "A", "b": "B", "c": "C"}
    timings = timing.interleaved(commands, "true", 4, 0, dict(os.environ), run=recording_run(order),
                                 after_last=lambda name: verified.append((name, len(order))))
    rounds = [order[i:i + 3] for i in range(0, 12, 3)]
    assert rounds == [["A", "B", "C"], ["B", "C", "A"], ["C", "A", "B"], ["A", "B", "C"]], rounds
    assert timings["a"].positions == [0, 2, 1, 0]
    assert timings["c"].positions == [2, 1, 0, 2]
    # each tool's output is checked right after its own last run, before the next tool clears the target
    assert verified == [("a", 10), ("b", 11), ("c", 12)]


def test_Interleaved_WarmUpRunsOnlyInTheFirstRound_AndIsNotCounted():
    order: list[str] = []
    timings = timing.interleaved({"a": "A", "b": "B"}, "true", 2, 1, dict(os.environ), run=recording_run(order))
    assert order == ["A", "A", "B", "B", "B", "A"]
    assert [len(t.times) for t in timings.values()] == [2, 2]


def test_Interleaved_FailingTool_ReportsItsStatusAndWhatItMeans():
    def failing(command, env, server_pid):
        return timing.Run(0.1, 0.1, 0.0), 3 if command == "B" else 0, "wine: said this"

    with pytest.raises(BenchError) as caught:
        timing.interleaved({"a": "A", "b": "B"}, "true", 1, 0, dict(os.environ), run=failing,
                           failure=lambda name, status: f"{name} could not enter S:\\target")
    message = str(caught.value)
    for part in ("'b'", "status 3", "b could not enter S:\\target", "wine: said this"):
        assert part in message, message
    assert "ignore-failure" not in message


def test_RunOnce_CountsTheProcessorTimeOfChildrenItsShellReaped():
    # "; true" keeps the shell from replacing itself with python: the time must come from its children.
    measured, status, _ = timing.run_once(f"{BURN}; true", dict(os.environ))
    assert status == 0
    assert 0.3 <= measured.cpu <= measured.elapsed + 0.05, measured


def test_RunOnce_SleepingCommand_TakesTimeButNoProcessor():
    measured, _, _ = timing.run_once("sleep 0.4", dict(os.environ))
    assert measured.elapsed >= 0.4
    assert measured.cpu < 0.1, measured


def test_RunOnce_AddsWhatTheServerSpentMeanwhile():
    server = subprocess.Popen([PYTHON, "-c", "while True: pass"])
    try:
        time.sleep(0.1)
        measured, _, _ = timing.run_once("sleep 0.5", dict(os.environ), server_pid=lambda: server.pid)
    finally:
        server.kill()
        server.wait()
    assert 0.3 <= measured.server_cpu <= 0.6, measured
    assert measured.cpu >= measured.server_cpu


def test_StatCpuSeconds_NameWithBlanksAndParentheses_CountsFieldsFromTheLastParenthesis():
    ticks = timing.CLOCK_TICKS
    # pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
    stat = f"42 (wine (x) ) 1 2) S 1 42 42 0 -1 4194304 10 0 0 0 {ticks} {2 * ticks} {3 * ticks} {4 * ticks} 20 0"
    assert timing.stat_cpu_seconds(stat, with_children=False) == 3.0
    assert timing.stat_cpu_seconds(stat, with_children=True) == 10.0


@pytest.mark.parametrize("a, b, expected", [
    ([1.0, 2.0, 30.0], [1.0, 4.0, 3.0], 1.0),    # per-round ratios 1, 0.5, 10: not the medians' 2 / 3
    ([2.0, 2.0], [1.0, 4.0], 1.25),              # an even count: the mean of the middle two
])
def test_PairedRatio_IsTheMedianOfEachRoundsOwnRatio(a, b, expected):
    assert timing.paired_ratio(a, b) == pytest.approx(expected)


def test_Spread_IsTheInterquartileRangeOverTheMedian():
    assert timing.spread([1.0, 2.0, 3.0, 4.0, 5.0]) == pytest.approx((4.0 - 2.0) / 3.0)
    assert timing.spread([0.0, 0.0]) == 0.0     # a tool that took no measurable time scatters by nothing


def test_ScratchDrive_TargetNeedsNoQuotes_FromACheckoutWithABlankAndJapanese(tmp_path):
    scratch = tmp_path / "my projects" / "セットアップ" / "build"
    scratch.mkdir(parents=True)
    wine = WineSession(scratch, print)
    target = wine.dos(scratch / "target")
    assert target == "S:\\target"
    assert wine.dos(scratch / "bundles" / "ours-small.exe") == "S:\\bundles\\ours-small.exe"
    # the launcher takes its whole command tail as the folder: what Wine would quote must not be in it
    assert " " not in target and target.isascii()


def test_CLocale_ReplacesEveryLocaleSetting():
    env = timing.c_locale({"LANG": "ja_JP.UTF-8", "LC_ALL": "ja_JP.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8",
                           "PATH": "/usr/bin"})
    assert env == {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "PATH": "/usr/bin"}
