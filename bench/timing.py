"""Whole-process timings, round by round: elapsed time and processor time; and peak memory with GNU time.

On a machine that others share, a program's elapsed time moves with their load by up to two times, while the
processor time it and its wineserver spend moves far less. So every run records both: elapsed time from the
start of the command to its end, and the processor time, read from /proc, of the command's own processes (the
Windows program's among them, reaped by their parents) and of the wineserver that served it.
"""
from __future__ import annotations

import os
import re
import statistics
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

from winenv import BenchError

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def stat_cpu_seconds(stat: str, with_children: bool) -> float:
    """utime + stime (and cutime + cstime, the reaped children's) from the text of /proc/PID/stat. The
    program's name in parentheses may itself hold blanks and parentheses, so fields count from the last ')'."""
    fields = stat[stat.rindex(")") + 2:].split()
    # fields[0] is field 3 (state); utime, stime, cutime, cstime are fields 14 to 17
    ticks = int(fields[11]) + int(fields[12])
    if with_children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / CLOCK_TICKS


def process_cpu_seconds(pid: int, with_children: bool = False) -> float:
    return stat_cpu_seconds(Path(f"/proc/{pid}/stat").read_text(), with_children)


@dataclass
class Run:
    elapsed: float
    cpu: float           # the command's processes and the server together
    server_cpu: float    # the wineserver's part of it (0 for a host program)


def run_once(command: str, env: dict[str, str], server_pid: Callable[[], int | None] = lambda: None,
             timeout: float = 3600) -> tuple[Run, int, str]:
    """Runs a shell command once: its timing, its exit status and the end of what it wrote to stderr.

    The command's processor time is read from /proc/PID/stat while the shell that ran it is a zombie, not yet
    reaped: its cutime and cstime then hold everything its children used, the Windows program included."""
    server = server_pid()
    server_before = process_cpu_seconds(server) if server else 0.0
    with tempfile.TemporaryFile() as errors:
        started = time.perf_counter()
        process = subprocess.Popen(["sh", "-c", command], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        stopper = threading.Timer(timeout, process.kill)
        stopper.start()
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        elapsed = time.perf_counter() - started
        stopper.cancel()
        cpu = process_cpu_seconds(process.pid, with_children=True)
        status = process.wait()
        server_cpu = process_cpu_seconds(server) - server_before if server else 0.0
        errors.seek(0)
        said = errors.read().decode(errors="replace").strip().splitlines()[-3:]
    return Run(elapsed, cpu + server_cpu, server_cpu), status, " / ".join(said)


def rotated(names: list[str], round_number: int) -> list[str]:
    """The order of one round: each round starts one tool later, so that no tool always runs first (on a
    cache or a load that the round before left) or always after the same other one."""
    shift = round_number % len(names)
    return names[shift:] + names[:shift]


def paired_ratio(a: list[float], b: list[float]) -> float:
    """The median of the rounds' own ratios: each round's two runs shared the machine's load of that moment."""
    return statistics.median(x / y for x, y in zip(a, b))


def spread(values: list[float]) -> float:
    """How far the rounds scatter: the middle half of the values (interquartile range) over their median."""
    middle = statistics.median(values) if values else 0.0
    if len(values) < 2 or middle == 0:
        return 0.0
    quartiles = statistics.quantiles(values, n=4, method="inclusive")
    return (quartiles[2] - quartiles[0]) / middle


@dataclass
class Timing:
    times: list[float]                 # elapsed seconds, one per round, in round order
    cpu: list[float] = field(default_factory=list)
    server_cpu: list[float] = field(default_factory=list)
    positions: list[int] = field(default_factory=list)  # where in its round each run came, 0 = first

    @property
    def median(self) -> float:
        return statistics.median(self.times)

    @property
    def low(self) -> float:
        return min(self.times)

    @property
    def high(self) -> float:
        return max(self.times)

    def as_dict(self) -> dict:
        return {"median": self.median, "min": self.low, "max": self.high, "runs": len(self.times),
                "spread": spread(self.times), "times": self.times, "cpu": self.cpu, "server_cpu": self.server_cpu,
                "cpu_median": statistics.median(self.cpu) if self.cpu else None,
                "cpu_spread": spread(self.cpu) if self.cpu else None, "positions": self.positions}


def interleaved(commands: dict[str, str], prepare: str, runs: int, warmup: int, env: dict[str, str],
                after_last=None, server_pid: Callable[[], int | None] = lambda: None,
                failure: Callable[[str, int], str] = lambda name, status: "",
                run=run_once) -> dict[str, Timing]:
    """Times several commands round by round, the starting one rotated each round (A B C, B C A, C A B, ...),
    so that a machine whose load drifts over minutes weighs on every command alike. `prepare` runs untimed
    before every run; in the first round each command first runs `warmup` times untimed.
    `after_last(name)` runs after each command's last run, while its output is still there; `failure(name,
    status)` says what a non-zero exit status of that command means."""
    names = list(commands)
    timings = {name: Timing([]) for name in names}
    for round_number in range(runs):
        for position, name in enumerate(rotated(names, round_number)):
            for attempt in range(1 + (warmup if round_number == 0 else 0)):
                _prepare(prepare, env)
                measured, status, said = run(commands[name], env, server_pid)
                if status != 0:
                    meaning = failure(name, status)
                    raise BenchError(f"'{name}' exited with status {status} in round {round_number + 1}"
                                     + (f": {meaning}" if meaning else "") + (f" (it said: {said})" if said else ""))
            timing = timings[name]
            timing.times.append(measured.elapsed)
            timing.cpu.append(measured.cpu)
            timing.server_cpu.append(measured.server_cpu)
            timing.positions.append(position)
            if after_last and round_number == runs - 1:
                after_last(name)
    return timings


def _prepare(prepare: str, env: dict[str, str]) -> None:
    finished = subprocess.run(["sh", "-c", prepare], env=env, capture_output=True, text=True)
    if finished.returncode != 0:
        raise BenchError(f"preparing a run failed (exit {finished.returncode}): {finished.stderr.strip()[:300]}")


@dataclass
class Usage:
    peak_rss_kib: int
    elapsed: float


_RSS = re.compile(r"Maximum resident set size \(kbytes\): (\d+)")
_ELAPSED = re.compile(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)")


def c_locale(env: dict[str, str]) -> dict[str, str]:
    """`env` for a tool whose output is parsed: its messages untranslated, its numbers with a decimal point."""
    return {key: value for key, value in env.items() if not key.startswith("LC_")} | {"LC_ALL": "C.UTF-8",
                                                                                       "LANG": "C.UTF-8"}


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
        finished = subprocess.run(["/usr/bin/time", "-v", *argv], env=c_locale(env), capture_output=True,
                                  text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{what}: still running after {timeout:.0f} s, stopped")
    if finished.returncode != 0:
        detail = finished.stderr.strip().splitlines()[:3]
        raise BenchError(f"{what} failed (exit {finished.returncode}): {' / '.join(detail)}")
    return parse_time_verbose(finished.stderr)
