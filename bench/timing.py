"""Whole-process timings with hyperfine, and peak memory with GNU time."""
from __future__ import annotations

import json
import re
import statistics
import subprocess
from dataclasses import dataclass
from pathlib import Path

from winenv import BenchError


@dataclass
class Timing:
    median: float
    low: float
    high: float
    runs: int

    @classmethod
    def of(cls, times: list[float]) -> "Timing":
        if not times:
            raise BenchError("a timing without runs")
        return cls(statistics.median(times), min(times), max(times), len(times))

    def as_dict(self) -> dict:
        return {"median": self.median, "min": self.low, "max": self.high, "runs": self.runs}


def hyperfine(name: str, command: str, prepare: str, runs: int, warmup: int, json_path: Path,
              env: dict[str, str]) -> list[float]:
    """Times one shell command and returns the seconds of each timed run. `prepare` runs before every run
    (warm-ups included) and is not timed.

    A run that exits non-zero stops hyperfine, and so the step: a bundle that fails is not a timing.
    """
    argv = ["hyperfine", "--style", "basic", "--runs", str(runs), "--warmup", str(warmup),
            "--prepare", prepare, "--export-json", str(json_path), "--command-name", name, command]
    finished = subprocess.run(argv, env=env, capture_output=True, text=True)
    if finished.returncode != 0:
        detail = (finished.stderr or finished.stdout).strip().splitlines()[-3:]
        raise BenchError(f"timing '{name}' failed: {' / '.join(detail)}")
    times = json.loads(json_path.read_text())["results"][0]["times"]
    if not times:
        raise BenchError("a timing without runs")
    return times


def interleaved(commands: dict[str, str], prepare: str, runs: int, warmup: int, json_dir: Path, prefix: str,
                env: dict[str, str], after_last=None) -> dict[str, Timing]:
    """Times several commands round by round (A B C, A B C, ...), one hyperfine run each, so that a machine
    whose load drifts over minutes weighs on every command alike; the first round warms each one up.
    `after_last(name)` runs after each command's last run, while its output is still there."""
    times: dict[str, list[float]] = {name: [] for name in commands}
    for round_number in range(runs):
        for name, command in commands.items():
            path = json_dir / f"{prefix}-{name}-{round_number}.json"
            times[name] += hyperfine(f"{prefix}-{name}", command, prepare, 1, warmup if round_number == 0 else 0,
                                     path, env)
            if after_last and round_number == runs - 1:
                after_last(name)
    return {name: Timing.of(values) for name, values in times.items()}


@dataclass
class Usage:
    peak_rss_kib: int
    elapsed: float


_RSS = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")
_ELAPSED = re.compile(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)")


def parse_time_verbose(report: str) -> Usage:
    rss = _RSS.search(report)
    elapsed = _ELAPSED.search(report)
    if not rss or not elapsed:
        raise BenchError("GNU time printed no resource report")
    hours, minutes, seconds = elapsed.groups()
    return Usage(int(rss.group(1)), int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds))


def peak_memory(argv: list[str], env: dict[str, str], what: str, timeout: float = 1800) -> Usage:
    """Runs a program once under /usr/bin/time -v: its peak resident memory and its wall time."""
    try:
        finished = subprocess.run(["/usr/bin/time", "-v", *argv], env=env, capture_output=True, text=True,
                                  timeout=timeout)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{what}: still running after {timeout:.0f} s, stopped")
    if finished.returncode != 0:
        detail = finished.stderr.strip().splitlines()[:3]
        raise BenchError(f"{what} failed (exit {finished.returncode}): {' / '.join(detail)}")
    return parse_time_verbose(finished.stderr)
