#!/usr/bin/python3
"""What checking an archive costs against merely listing it: `sfxpack list` and `sfxpack verify` (and
`extract`) on archives that another tool could have made, timed and with their peak memory.

    bench/reading_cost.py                  20,000 entries 121 folders deep, and 2,000,000 tiny entries
    bench/reading_cost.py --smoke          small archives, one round: proves the script works
    bench/reading_cost.py --sfxpack CMD    another build, e.g. a script that runs sfxpack.exe under wine64

Every name check is a function of a name's own length, so verify should cost a small factor of list whatever
the depth or the count. Figures are medians of the rounds, with the ratio to list from the same run."""
import argparse
import os
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TICKS_AT_1970 = 116444736000000000


def entry(name: bytes, data: bytes = b"") -> bytes:
    return struct.pack("<H", len(name)) + name + struct.pack("<IIQ", 0x20, len(data), TICKS_AT_1970) + data


def write_archive(path: Path, entries) -> int:
    """Writes the archive entry by entry, so that this process stays small: a child's peak memory as wait4
    reports it includes what it inherited before exec. Returns the number of entries."""
    count, length = 0, 4
    with open(path, "wb") as out:
        out.write(b"\0\0\0\0")
        for one in entries:
            out.write(one)
            count, length = count + 1, length + len(one)
        out.seek(0)
        out.write(struct.pack("<I", length))
    return count


def deep_names(count: int, depth: int):
    """Names of about 245 bytes, `depth` folders deep, all in the one deepest folder."""
    folders = b"\\".join([b"d"] * depth)
    return (entry(folders + b"\\f%05d" % i) for i in range(count))


def tiny_entries(count: int):
    """Empty files with short names, spread over 100 folders."""
    return (entry(b"d%d\\f%d" % (i % 100, i)) for i in range(count))


def timed(command, rounds: int, prepare=lambda: None):
    """(median seconds, largest peak resident set in KiB) of `rounds` runs, which must all succeed;
    `prepare` runs before each, untimed."""
    seconds, peaks = [], []
    for _ in range(rounds):
        prepare()
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        seconds.append(time.perf_counter() - started)
        error = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"reading_cost: {shlex.join(map(str, command))} failed: {error}")
        peaks.append(usage.ru_maxrss)
    return statistics.median(seconds), max(peaks)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="small archives, one round")
    parser.add_argument("--rounds", type=int, default=None, help="runs of each command (default 3, smoke 1)")
    parser.add_argument("--sfxpack", default=os.environ.get("SFXPACK", "build/sfxpack"),
                        help="the sfxpack command to measure (default $SFXPACK or build/sfxpack)")
    args = parser.parse_args()
    rounds = args.rounds or (1 if args.smoke else 3)
    sfxpack = shlex.split(args.sfxpack)
    # (title, entries, commands): extract writes every file, so it is timed where the files are few enough
    # for the disk not to be all it measures.
    cases = [("deep names (121 folders, ~245 bytes)", deep_names(200 if args.smoke else 20_000, 121),
              ("list", "verify", "extract")),
             ("tiny entries", tiny_entries(2_000 if args.smoke else 2_000_000), ("list", "verify"))]

    scratch = Path(tempfile.mkdtemp(prefix="reading-cost-"))
    try:
        print("| archive | entries | command | median s | x list | peak MiB | x list |")
        print("|---|---|---|---|---|---|---|")
        for title, entries, commands in cases:
            raw = scratch / "archive.bin"
            count = write_archive(raw, entries)
            bundle = scratch / "bundle.exe"
            subprocess.run([*sfxpack, "embed", "-q", "--no-check", "-o", str(bundle), str(raw)], check=True,
                           stderr=subprocess.DEVNULL)
            figures = {}
            target = scratch / "out"
            for command in commands:
                line = [*sfxpack, command, str(bundle)] + ([str(target)] if command == "extract" else [])
                figures[command] = timed(line, rounds, lambda: shutil.rmtree(target, ignore_errors=True))
            base_seconds, base_peak = figures["list"]
            for command, (seconds, peak) in figures.items():
                print(f"| {title} | {count:,} | {command} | {seconds:.2f} | {seconds / base_seconds:.2f} | "
                      f"{peak / 1024:.0f} | {peak / base_peak:.2f} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
