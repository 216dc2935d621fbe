"""Where the launcher's unpacking time goes: its own calls, timed one by one under Wine.

Wine's relay trace (`WINEDEBUG=+relay`) writes one line when the bundle enters a system function and one
when it returns; its own time stamps (`+timestamp`) are no use here, since they move only when the process
talks to the wineserver. So `perf` records, with the kernel's clock, the moment each trace line is written
(a `write` to standard error), and the lines of the log are matched to those writes in order. A call's time
is then the time from its entry line to its return line, summed per function over thousands of calls.

Tracing costs time inside every interval too; it is measured on `IsDBCSLeadByte`, a table look-up that does
next to nothing, and taken off every call.
"""
from __future__ import annotations

import re
from collections import defaultdict
from dataclasses import dataclass, field
from pathlib import Path

# What each call the extractor makes is for; calls outside the extraction (window, pump) are left out.
CATEGORIES = {
    "GetFileAttributesA": "directory checks",
    "CreateDirectoryA": "directory creation",
    "CreateFileA": "file creation",
    "WriteFile": "writing",
    "SetFileTime": "time stamp",
    "CloseHandle": "closing",
    "SetFileAttributesA": "attributes",
    "IsDBCSLeadByte": "name scanning",
}
CALIBRATION = "IsDBCSLeadByte"
TRACED_FUNCTIONS = tuple(CATEGORIES)
LINUX_WRITE_I386 = 4  # the syscall number of write for a 32-bit process, which a Wine 32-bit program is
STDERR = 2
MAX_UNMATCHED_SHARE = 0.001  # restarted writes (a signal during write) are skipped; more means a mismatch

# "02f4:Call KERNEL32.CreateFileA(...) ret=..." and "02f4:Ret  KERNEL32.CreateFileA() retval=..."
_RELAY_LINE = re.compile(rb"^([0-9a-f]+):(Call|Ret) +(?:\w+\.)?(\w+)\(")
_THREAD = re.compile(rb"^([0-9a-f]+):")
# perf script -F tid,time,trace: "  8218  2439.688710: NR 4 (2, ff951124, 40, ...)"
_WRITE = re.compile(r"^\s*(\d+)\s+([\d.]+): NR (\d+) \(([0-9a-f]+), [0-9a-f]+, ([0-9a-f]+),")


class ProfileError(RuntimeError):
    pass


@dataclass
class FunctionTime:
    calls: int = 0
    seconds: float = 0.0


@dataclass
class Profile:
    functions: dict[str, FunctionTime] = field(default_factory=dict)
    span: float = 0.0                 # first traced call's entry to the last one's return
    overhead_per_call: float = 0.0    # the trace's own cost, as measured on the calibration function
    skipped_writes: int = 0

    def corrected(self, function: str) -> float:
        entry = self.functions.get(function, FunctionTime())
        return max(entry.seconds - entry.calls * self.overhead_per_call, 0.0)

    @property
    def calls(self) -> int:
        return sum(f.calls for f in self.functions.values())

    def by_category(self) -> dict[str, tuple[int, float]]:
        """Calls and corrected seconds per category, plus the launcher's own code between the calls."""
        totals: dict[str, list] = defaultdict(lambda: [0, 0.0])
        for function, entry in self.functions.items():
            category = CATEGORIES.get(function, "other calls")
            totals[category][0] += entry.calls
            totals[category][1] += self.corrected(function)
        # Between two traced calls the trace writes one return line and one entry line: the same cost again.
        own = self.span - sum(f.seconds for f in self.functions.values()) - self.calls * self.overhead_per_call
        totals["launcher's own code between calls"] = [0, max(own, 0.0)]
        return {name: (calls, seconds) for name, (calls, seconds) in totals.items()}

    @property
    def corrected_total(self) -> float:
        return sum(seconds for _, seconds in self.by_category().values())


def stderr_writes(perf_script_lines) -> dict[str, list[tuple[float, int]]]:
    """Per Linux thread, the time and byte count of each write to standard error."""
    writes: dict[str, list[tuple[float, int]]] = defaultdict(list)
    for line in perf_script_lines:
        match = _WRITE.match(line)
        if not match:
            continue
        tid, stamp, number, fd, count = match.groups()
        if int(number) == LINUX_WRITE_I386 and int(fd, 16) == STDERR:
            writes[tid].append((float(stamp), int(count, 16)))
    return writes


def thread_lines(relay_log: bytes) -> dict[bytes, list[bytes]]:
    """The log's lines per Wine thread, each with its newline: exactly the bytes of one write."""
    lines: dict[bytes, list[bytes]] = defaultdict(list)
    for line in relay_log.splitlines(keepends=True):
        match = _THREAD.match(line)
        if match:
            lines[match.group(1)].append(line)
    return lines


def stamp_lines(lines: list[bytes], writes: list[tuple[float, int]]) -> tuple[list[tuple[float, bytes]], int]:
    """Gives each line the time of its write; a write whose length fits no line (a restarted one) is skipped."""
    stamped = []
    position = skipped = 0
    for line in lines:
        while position < len(writes) and writes[position][1] != len(line):
            position += 1
            skipped += 1
        if position == len(writes):
            raise ProfileError(f"no write of {len(line)} bytes left for trace line {line[:60]!r}")
        stamped.append((writes[position][0], line))
        position += 1
    return stamped, skipped + len(writes) - position


def launcher_thread(lines: dict[bytes, list[bytes]]) -> bytes:
    """The Wine thread that unpacked: the one that created the files."""
    def creations(thread: bytes) -> int:
        return sum(1 for line in lines[thread] if b"Call" in line[:12] and b".CreateFileA(" in line)
    thread = max(lines, key=creations, default=None)
    if thread is None or creations(thread) == 0:
        raise ProfileError("the relay trace holds no CreateFileA call: it did not see the extractor")
    return thread


def matching_linux_thread(lines: list[bytes], writes: dict[str, list[tuple[float, int]]]) -> str:
    """The Linux thread whose writes to standard error have the lengths of this Wine thread's lines."""
    wanted = [len(line) for line in lines[:200]]
    for tid, thread_writes in writes.items():
        if [count for _, count in thread_writes[:len(wanted)]] == wanted:
            return tid
    # A restarted write near the start: fall back to the thread with the closest number of writes.
    tid = min(writes, key=lambda t: abs(len(writes[t]) - len(lines)), default=None)
    if tid is None:
        raise ProfileError("perf recorded no write to standard error")
    return tid


def profile_of(stamped: list[tuple[float, bytes]], skipped: int = 0) -> Profile:
    """Pairs each traced entry with its return; nested calls are allowed."""
    profile = Profile(skipped_writes=skipped)
    stack: list[tuple[str, float]] = []
    first = last = None
    for stamp, line in stamped:
        match = _RELAY_LINE.match(line)
        if not match:
            continue
        _, kind, function_bytes = match.groups()
        function = function_bytes.decode()
        if function not in CATEGORIES:
            continue
        if kind == b"Call":
            stack.append((function, stamp))
            if first is None:
                first = stamp
            continue
        if not stack or stack[-1][0] != function:
            continue  # a return whose entry was not traced
        _, entered = stack.pop()
        entry = profile.functions.setdefault(function, FunctionTime())
        entry.calls += 1
        entry.seconds += stamp - entered
        last = stamp
    if first is not None and last is not None:
        profile.span = last - first
    calibration = profile.functions.get(CALIBRATION)
    if calibration and calibration.calls:
        profile.overhead_per_call = calibration.seconds / calibration.calls
    return profile


def read_profile(relay_log: Path, perf_script: Path) -> Profile:
    """The profile from the relay log and the text of `perf script -F tid,time,trace`."""
    lines = thread_lines(relay_log.read_bytes())
    thread = launcher_thread(lines)
    with open(perf_script, encoding="utf-8", errors="replace") as script:
        writes = stderr_writes(script)
    tid = matching_linux_thread(lines[thread], writes)
    stamped, skipped = stamp_lines(lines[thread], writes[tid])
    if skipped > MAX_UNMATCHED_SHARE * len(stamped) + 10:
        raise ProfileError(f"{skipped} of {len(writes[tid])} writes fit no trace line: the log and perf's "
                           "record do not match")
    return profile_of(stamped, skipped)


def perf_record_argv(output: Path) -> list[str]:
    """perf, recording every write of the 32-bit process (the wineserver requests among them)."""
    return ["perf", "record", "-q", "-o", str(output), "-e", "raw_syscalls:sys_enter",
            "--filter", f"id == {LINUX_WRITE_I386}", "--"]


def perf_script_argv(record: Path) -> list[str]:
    return ["perf", "script", "-i", str(record), "-F", "tid,time,trace"]


def relay_settings(module: str) -> list[list[str]]:
    """`reg add` argument lists that limit the trace to the extractor's calls made by `module` (NAME.exe)."""
    key = r"HKCU\Software\Wine\Debug"
    return [["reg", "add", key, "/v", "RelayInclude", "/t", "REG_SZ", "/d", ";".join(TRACED_FUNCTIONS), "/f"],
            ["reg", "add", key, "/v", "RelayFromInclude", "/t", "REG_SZ", "/d", module, "/f"]]
