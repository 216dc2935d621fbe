#!/usr/bin/python3
"""What checking an archive costs against merely listing it: `sfxpack list` and `sfxpack verify` (and
`extract`) on archives that another tool could have made, timed and with their peak memory; and what reading
a crafted program costs against listing an ordinary bundle of its size.

    bench/reading_cost.py                  20,000 entries 121 folders deep, 2,000,000 tiny entries, and a
                                           3 MB program of 65,535 sections and 49,152 resource tables
    bench/reading_cost.py --smoke          small archives and a small crafted program, one round
    bench/reading_cost.py --sfxpack PATH   another build, e.g. a script that runs sfxpack.exe under wine64

Every name check is a function of a name's own length, so verify should cost a small factor of list whatever
the depth or the count; and reading a program's resources should cost what its size does, whatever the
number of its sections. Figures are medians of the rounds, with the ratio to list from the same run."""
import argparse
import os
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

TICKS_AT_1970 = 116444736000000000
# The crafted program: 65,535 sections, the most a PE header can count, .rsrc the last of them; a resource
# tree whose 49,152 type tables all lead to one shared name table. Each table a reader looks up costs it
# a search of the sections for the table's address.
CRAFTED_SECTIONS = 65_535
CRAFTED_TABLES = 49_152
CRAFTED_TIMEOUT = 300  # seconds: a reader whose cost follows sections times tables takes about 35 s today
SMOKE_SECTIONS, SMOKE_TABLES, SMOKE_TIMEOUT = 1_024, 768, 30  # the same shape, bounded for every CI run
SECTION_ALIGNMENT = 0x1000
FILE_ALIGNMENT = 0x200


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


def _align(value: int, alignment: int) -> int:
    return -(-value // alignment) * alignment


def write_crafted_program(path: Path, sections: int, tables: int, archive: bytes) -> int:
    """A 32-bit PE of `sections` sections, .rsrc last, whose resource root holds `tables` type entries that
    all point to one name table (ARCDATA, language 1041, the archive). Written with holes where it is zeros.
    Returns the file's size."""
    table_offset = 0x40 + 4 + 20 + 224
    headers = _align(table_offset + 40 * sections, FILE_ALIGNMENT)
    first_address = _align(headers, SECTION_ALIGNMENT)
    rsrc_address = first_address + SECTION_ALIGNMENT * (sections - 1)
    # Type IDs: RT_RCDATA for the archive, then IDs from 0x4001 up, which no standard type uses.
    ids = [10] + list(range(0x4001, 0x4001 + tables - 1))
    root = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(ids))
    shared = 16 + 8 * len(ids)
    name_string = shared + 16 + 8
    language = _align(name_string + 2 + 2 * len("ARCDATA"), 4)
    data_entry = language + 16 + 8
    data = data_entry + 16
    root += b"".join(struct.pack("<II", type_id, 0x80000000 | shared) for type_id in ids)
    tree = bytearray(root)
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 1, 0) + struct.pack("<II", 0x80000000 | name_string,
                                                                   0x80000000 | language)
    tree += struct.pack("<H", len("ARCDATA")) + "ARCDATA".encode("utf-16-le")
    tree += bytes(language - len(tree))
    tree += struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1041, data_entry)
    tree += struct.pack("<IIII", rsrc_address + data, len(archive), 0, 0)
    tree += archive
    rsrc_raw = _align(len(tree), FILE_ALIGNMENT)
    image_size = rsrc_address + _align(len(tree), SECTION_ALIGNMENT)

    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 14, 0, 0, rsrc_raw, 0, 0, 0, 0, 0x400000,
                           SECTION_ALIGNMENT, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0, image_size, headers, 0, 2,
                           0x8540, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = bytearray(16 * 8)
    struct.pack_into("<II", directories, 2 * 8, rsrc_address, len(tree))
    with open(path, "wb") as out:
        out.write(b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40))
        out.write(b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, sections, 0, 0, 0, 224, 0x0102))
        out.write(optional + directories)
        for index in range(sections - 1):  # empty sections of uninitialised data, one page each
            out.write(struct.pack("<8sIIIIIIHHI", b".bss%d" % (index % 10_000), SECTION_ALIGNMENT,
                                  first_address + SECTION_ALIGNMENT * index, 0, 0, 0, 0, 0, 0, 0xC0000080))
        out.write(struct.pack("<8sIIIIIIHHI", b".rsrc", len(tree), rsrc_address, rsrc_raw, headers, 0, 0, 0, 0,
                              0x40000040))
        out.seek(headers)  # the rest of the header's alignment stays a hole
        out.write(tree)
        out.truncate(headers + rsrc_raw)
    return headers + rsrc_raw


def timed(command, rounds: int, prepare=lambda: None, timeout: float | None = None, must_succeed: bool = True):
    """(median seconds, largest peak resident set in KiB, what the last run ended with) of `rounds` runs;
    `prepare` runs before each, untimed. A run past `timeout` is stopped and counts with the time it had."""
    seconds, peaks = [], []
    ended = "exit 0"
    for _ in range(rounds):
        prepare()
        with tempfile.TemporaryFile() as errors:
            started = time.perf_counter()
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
            stopper = threading.Timer(timeout, process.kill) if timeout else None
            if stopper:
                stopper.start()
            _, status, usage = os.wait4(process.pid, 0)
            seconds.append(time.perf_counter() - started)
            if stopper:
                stopper.cancel()
            process.returncode = os.waitstatus_to_exitcode(status)
            errors.seek(0)
            error = errors.read().decode(errors="replace")
        ended = f"exit {process.returncode}" if process.returncode >= 0 else f"stopped after {timeout:.0f} s"
        if must_succeed and process.returncode != 0:
            sys.exit(f"reading_cost: {shlex.join(map(str, command))} failed: {error}")
        peaks.append(usage.ru_maxrss)
    return statistics.median(seconds), max(peaks), ended


def crafted_case(sfxpack: list[str], scratch: Path, smoke: bool, rounds: int) -> None:
    """The crafted program's list, info and verify against list on an ordinary bundle of its size. They
    need not succeed: what is measured is what reading it costs before the verdict."""
    sections, tables, timeout = ((SMOKE_SECTIONS, SMOKE_TABLES, SMOKE_TIMEOUT) if smoke else
                                 (CRAFTED_SECTIONS, CRAFTED_TABLES, CRAFTED_TIMEOUT))
    raw = scratch / "archive.bin"
    write_archive(raw, [entry(b"readme.txt", b"crafted\r\n")])
    crafted = scratch / "crafted.exe"
    size = write_crafted_program(crafted, sections, tables, raw.read_bytes())
    ordinary = scratch / "ordinary.exe"
    # One file that makes the ordinary bundle about as large as the crafted program.
    write_archive(raw, [entry(b"data.bin", os.urandom(max(size - 16 * 1024, 1024)))])
    subprocess.run([*sfxpack, "embed", "-q", "-o", str(ordinary), str(raw)], check=True, stderr=subprocess.DEVNULL)
    base_seconds, base_peak, _ = timed([*sfxpack, "list", str(ordinary)], rounds)
    print(f"\n| program | bytes | command | median s | x list of an ordinary bundle | peak MiB | ended |")
    print("|---|---|---|---|---|---|---|")
    print(f"| ordinary bundle | {ordinary.stat().st_size:,} | list | {base_seconds:.3f} | 1.00 | "
          f"{base_peak / 1024:.0f} | exit 0 |")
    for command in ("list", "info", "verify"):
        seconds, peak, ended = timed([*sfxpack, command, str(crafted)], rounds, timeout=timeout, must_succeed=False)
        print(f"| {sections:,} sections, {tables:,} resource tables sharing one name table | {size:,} | {command} | "
              f"{seconds:.3f} | {seconds / base_seconds:.1f} | {peak / 1024:.0f} | {ended} |")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="small archives and crafted program, one round")
    parser.add_argument("--rounds", type=int, default=None, help="runs of each command (default 3, smoke 1)")
    parser.add_argument("--sfxpack", default=os.environ.get("SFXPACK", "build/sfxpack"),
                        help="the sfxpack program to measure, one path that may hold blanks "
                             "(default $SFXPACK or build/sfxpack)")
    args = parser.parse_args()
    rounds = args.rounds or (1 if args.smoke else 3)
    sfxpack = [str(Path(args.sfxpack).resolve())]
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
            base_seconds, base_peak, _ = figures["list"]
            for command, (seconds, peak, _) in figures.items():
                print(f"| {title} | {count:,} | {command} | {seconds:.2f} | {seconds / base_seconds:.2f} | "
                      f"{peak / 1024:.0f} | {peak / base_peak:.2f} |")
        crafted_case(sfxpack, scratch, args.smoke, rounds)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
