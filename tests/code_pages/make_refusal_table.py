#!/usr/bin/python3
"""Writes the table of characters and byte sequences that the two builds of sfxpack must refuse, because
glibc's iconv (the Linux build) and Windows' own tables (the Windows build, measured under Wine) convert them
differently in a code page that sfxpack accepts.

    tests/code_pages/make_refusal_table.py           rewrite packer/payload/code_page_refusals.inc and the
                                                     section "Characters the two builds refuse" of packer/README.md
    tests/code_pages/make_refusal_table.py --check   only compare, exit 1 and show what changed

It compiles code_page_probe.cpp twice, with g++ against packer/platform/posix/ and with x86_64-w64-mingw32-g++
against packer/platform/windows/, both with the refusal table left out, runs the second with wine64 (in a
64-bit prefix of its own, booted for the run) and compares every line. Needs g++,
g++-mingw-w64-x86-64 and wine64, all from scripts/install-deps. Run it again after an update of glibc or Wine:
tests/code_pages/test_refusal_table.py fails when the committed table no longer matches what they do.
"""
import argparse
import concurrent.futures
import contextlib
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
from dataclasses import dataclass, field
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
HERE = REPOSITORY / "tests" / "code_pages"
TABLE = REPOSITORY / "packer" / "payload" / "code_page_refusals.inc"
README = REPOSITORY / "packer" / "README.md"
README_TITLE = "### Characters the two builds refuse"
PROBE_SOURCES = ["tests/code_pages/code_page_probe.cpp", "tests/code_pages/no_refusals.cpp",
                  "packer/payload/code_page.cpp", "packer/io/utf8.cpp"]
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"


@dataclass
class Probe:
    """One system's answers for one code page, as code_page_probe prints them."""
    known: bool = True
    lead: set = field(default_factory=set)
    encode: dict = field(default_factory=dict)       # scalar value -> bytes (hex)
    decode: dict = field(default_factory=dict)       # bytes (hex) -> code points ("0041" or "0041,0301")
    encode_pairs: dict = field(default_factory=dict)  # (a, b) -> bytes or "-"
    decode_pairs: dict = field(default_factory=dict)  # (a, b) -> code points or "-"


def parse(output):
    probes, probe = {}, None
    for line in output.replace("\r", "").splitlines():
        kind, *rest = line.split()
        if kind == "codepage":
            probe = probes.setdefault(int(rest[0]), Probe(known=len(rest) == 1))
        elif kind == "lead":
            probe.lead = {int(byte, 16) for byte in rest}
        elif kind == "encode":
            probe.encode[int(rest[0], 16)] = rest[1]
        elif kind == "decode":
            probe.decode[rest[0]] = rest[1]
        elif kind == "encode-pair":
            probe.encode_pairs[int(rest[0], 16), int(rest[1], 16)] = rest[2]
        elif kind == "decode-pair":
            probe.decode_pairs[int(rest[0], 16), int(rest[1], 16)] = rest[2]
        else:
            raise ValueError(f"the probe printed an unknown line: {line!r}")
    return probes


def accepted_code_pages():
    source = (REPOSITORY / "packer" / "payload" / "code_page.cpp").read_text(encoding="utf-8")
    body = re.search(r"accepted\[\]\s*=\s*\{([^}]*)\}", source)
    return [int(number) for number in re.findall(r"\d+", body.group(1))]


def build_for_both(folder, name, sources):
    """`sources` built twice, against each platform folder: (the Linux program, the Windows program)."""
    common = ["-std=c++20", "-O2", f"-I{REPOSITORY}", *[str(REPOSITORY / path) for path in sources]]
    linux, windows = folder / name, folder / f"{name}.exe"
    builds = [
        ["g++", *common, str(REPOSITORY / "packer/platform/posix/code_page_conversion.cpp"), "-o", str(linux)],
        ["x86_64-w64-mingw32-g++", "-static", *common,
         str(REPOSITORY / "packer/platform/windows/code_page_conversion.cpp"), "-o", str(windows)],
    ]
    running = [subprocess.Popen(command, stderr=subprocess.PIPE, text=True) for command in builds]
    for command, process in zip(builds, running):
        _, errors = process.communicate()
        if process.returncode != 0:
            raise SystemExit(f"{command[0]} could not build {name}:\n{errors}")
    return linux, windows


@contextlib.contextmanager
def wine_prefix():
    """The environment for wine64 in a 64-bit prefix of its own, removed afterwards: one that a caller's
    WINEPREFIX names may be a 32-bit one, and a prefix is large to leave behind."""
    with tempfile.TemporaryDirectory(prefix="code-page-probe-wine-") as folder:
        environment = dict(os.environ, WINEDEBUG="-all", WINEARCH="win64", WINEPREFIX=str(Path(folder) / "prefix"))
        subprocess.run([WINE64, "wineboot", "-i"], env=environment, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        try:
            yield environment
        finally:
            # The prefix's wineserver lingers a few seconds after the last program: ended before the prefix goes.
            subprocess.run([str(Path(WINE64).with_name("wineserver")), "-k"], env=environment,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def run_probe(command, code_pages, environment=None):
    result = subprocess.run([*command, *map(str, code_pages)], env=environment, capture_output=True, timeout=600)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr.decode(errors='replace')}")
    return parse(result.stdout.decode("ascii"))


def measure(code_pages, environment):
    """Both systems' probes for every code page: {number: (linux, windows)}."""
    with tempfile.TemporaryDirectory(prefix="code-page-probe-") as folder:
        linux, windows = build_for_both(Path(folder), "code_page_probe", PROBE_SOURCES)
        # One code page a process, a few at a time: the large Asian pages take the longest.
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            linux_runs = {number: pool.submit(run_probe, [str(linux)], [number]) for number in code_pages}
            windows_runs = {number: pool.submit(run_probe, [WINE64, str(windows)], [number], environment)
                            for number in code_pages}
            return {number: (linux_runs[number].result()[number], windows_runs[number].result()[number])
                    for number in code_pages}


@dataclass
class Refusal:
    value: int       # a scalar value, or a byte sequence as lead * 256 + trail
    linux: str       # what iconv does, in words
    windows: str     # what Windows does


def described_bytes(hex_bytes):
    return "refuses" if hex_bytes in (None, "-") else "0x" + hex_bytes


def described_text(points):
    return "refuses" if points in (None, "-") else " ".join("U+" + point for point in points.split(","))


def disagreements(linux, windows):
    """The characters and sequences on which the two probes differ, with what each side does."""
    if linux.lead - windows.lead:
        only = ", ".join(f"0x{byte:02X}" for byte in sorted(linux.lead - windows.lead))
        raise SystemExit(f"iconv takes {only} as lead bytes and Windows does not: the launcher would read names "
                         "in other pieces than the Linux build, which no table of characters can mend")
    characters = {value: Refusal(value, described_bytes(linux.encode.get(value)),
                                 described_bytes(windows.encode.get(value)))
                  for value in linux.encode.keys() | windows.encode.keys()
                  if linux.encode.get(value) != windows.encode.get(value)}
    sequences = {int(key, 16): Refusal(int(key, 16), described_text(linux.decode.get(key)),
                                       described_text(windows.decode.get(key)))
                 for key in linux.decode.keys() | windows.decode.keys()
                 if linux.decode.get(key) != windows.decode.get(key)}
    # A pair that one side converts other than as its two halves (glibc joins a letter and a following accent
    # into one character in 1255 and 1258, Windows does not): refusing the second half, the accent, wherever
    # it stands leaves no such pair in any name.
    for pairs_of, table, describe, pattern, alone in (
            (lambda p: p.encode_pairs, characters, described_bytes, "{result} for U+{a:04X} U+{b:04X}",
             "the pair as each alone"),
            (lambda p: p.decode_pairs, sequences, described_text, "0x{a:02X} 0x{b:02X} as {result}",
             "each byte alone")):
        for pair in sorted(pairs_of(linux).keys() | pairs_of(windows).keys()):
            sides = pairs_of(linux).get(pair), pairs_of(windows).get(pair)
            if sides[0] == sides[1] or pair[1] in table:
                continue
            count = sum(1 for other in pairs_of(linux).keys() | pairs_of(windows).keys() if other[1] == pair[1])
            table[pair[1]] = Refusal(pair[1], *(
                pattern.format(a=pair[0], b=pair[1], result=describe(side)) + f" (1 of {count} such pairs)"
                if side else alone for side in sides))
    return (sorted(characters.values(), key=lambda r: r.value), sorted(sequences.values(), key=lambda r: r.value),
            sorted(windows.lead - linux.lead))


def table_text(results):
    lines = ["// Generated by tests/code_pages/make_refusal_table.py from glibc's iconv and Wine's tables: do not edit.",
             "// {code page, Unicode scalar value} that Encode refuses, then {code page, byte sequence} that Decode",
             "// refuses (a single byte, or lead byte * 256 + trail byte), then {code page, byte} that Windows takes",
             "// as a lead byte and iconv does not; all sorted."]
    for name, index in (("kRefusedCharacters", 0), ("kRefusedSequences", 1), ("kWindowsOnlyLeadBytes", 2)):
        rows = [(number, getattr(item, "value", item)) for number, found in sorted(results.items())
                for item in found[index]]
        lines.append(f"constexpr std::array<Refused, {len(rows)}> {name}{{{{")
        for number in sorted({number for number, _ in rows}):
            values = [f"{{{number}, 0x{value:04X}}}," for n, value in rows if n == number]
            for start in range(0, len(values), 6):
                lines.append("    " + " ".join(values[start:start + 6]))
        lines.append("}};")
    return "\n".join(lines) + "\n"


def character_name(value):
    category = unicodedata.category(chr(value))
    special = {"Cc": "<control>", "Co": "<private use>", "Cn": "<unassigned>"}
    return special.get(category) or unicodedata.name(chr(value), "<unnamed>")


def grouped(refusals, label):
    """One row a value; a long run that both sides treat alike, each step one further in the value or on every
    side that converts (the private-use areas that only Windows maps, say), is one row with its first and last."""
    def numbers(refusal):
        return [int(number, 16) for side in (refusal.linux, refusal.windows)
                for number in re.findall(r"(?:0x|U\+)([0-9A-F]+)", side)]

    def shape(refusal):
        return tuple(re.sub(r"0x[0-9A-F]+|U\+[0-9A-F]+", "#", side) for side in (refusal.linux, refusal.windows))

    def follows(before, after):
        if shape(before) != shape(after):
            return False
        steps = [b - a for a, b in zip(numbers(before), numbers(after))]
        return after.value == before.value + 1 or (steps and all(step == 1 for step in steps))

    runs = []
    for refusal in refusals:
        if runs and follows(runs[-1][-1], refusal):
            runs[-1].append(refusal)
        else:
            runs.append([refusal])
    rows = []
    for run in runs:
        if len(run) < 8:
            rows += [f"| {label(one.value)} | {one.linux} | {one.windows} |" for one in run]
            continue
        first, last = run[0], run[-1]
        sides = []
        for side in ("linux", "windows"):
            a, b = getattr(first, side), getattr(last, side)
            steps = [re.findall(r"[0-9A-F]{2,}$", getattr(one, side)) for one in run]
            in_order = all(x and y and int(y[0], 16) - int(x[0], 16) == 1 for x, y in zip(steps, steps[1:]))
            sides.append(a if a == b else f"{a} to {b}" if in_order else f"{a} ... {b}, not in order")
        rows.append(f"| {label(first.value)} to {label(last.value)} ({len(run)}) | {sides[0]} | {sides[1]} |")
    return rows


def readme_section(results):
    lines = [README_TITLE, "",
             "glibc's iconv (the Linux build) and Windows' own tables (the Windows build) do not convert every",
             "character alike in every code page. Where they differ, both builds refuse the character in a name",
             "(`create`: \"its name holds 'X', which code page N cannot represent\") and the bytes in a stored",
             "name (`list` shows them escaped, `extract` and `verify` report the entry), so the two builds never",
             "make different bytes from one payload nor different names from one bundle. Measured with Wine's",
             "tables (not a real Windows) by `tests/code_pages/make_refusal_table.py`, which also writes",
             "this section; a test fails when glibc or Wine no longer do what it lists. Only the ANSI and OEM code",
             "pages that both systems know are taken; the others (720, 858, 20127, the ISO, Mac and EBCDIC pages)",
             "are refused by both builds.", ""]
    lines += ["| Code page | characters refused | stored byte sequences refused |", "|---|---|---|"]
    lines += [f"| {number} | {len(found[0])} | {len(found[1])} |" for number, found in sorted(results.items())
              if found[0] or found[1]]
    lines.append("")
    for number, (characters, sequences, lead_bytes) in sorted(results.items()):
        if not characters and not sequences:
            continue
        lines += [f"#### Code page {number}", ""]
        if lead_bytes:
            listed = ", ".join(f"0x{byte:02X}" for byte in lead_bytes)
            lines += [f"Windows takes {listed} as lead bytes of a two-byte character, iconv as bytes that begin",
                      "nothing: both builds take them as lead bytes, as the launcher does.", ""]
        if characters:
            lines += ["| Character | iconv (Linux) | Windows |", "|---|---|---|"]
            lines += grouped(characters, lambda v: f"U+{v:04X} {character_name(v)}")
            lines.append("")
        if sequences:
            lines += ["| Stored bytes | iconv (Linux) reads | Windows reads |", "|---|---|---|"]
            lines += grouped(sequences, lambda v: f"0x{v:02X}" if v < 0x100 else f"0x{v:04X}")
            lines.append("")
    silent = [str(number) for number, found in sorted(results.items()) if not found[0] and not found[1]]
    if silent:
        lines += [f"The two agree on every character in code pages {', '.join(silent)}.", ""]
    return "\n".join(lines)


def readme_with(section):
    text = README.read_text(encoding="utf-8")
    start = text.find(README_TITLE)
    if start < 0:
        raise SystemExit(f"{README} has no section '{README_TITLE}' to replace")
    following = re.compile(r"^#{1,3} ", re.MULTILINE).search(text, start + len(README_TITLE))
    end = following.start() if following else len(text)
    return text[:start] + section + ("\n" if following else "") + text[end:]


def generate(environment):
    """{path: text} for the table and the README, from the two systems' conversions; `environment` runs wine64."""
    code_pages = accepted_code_pages()
    measured = measure(code_pages, environment)
    unknown = [f"{number} ({side})" for number, probes in measured.items()
               for side, probe in zip(("iconv", "Windows"), probes) if not probe.known]
    if unknown:
        raise SystemExit("sfxpack accepts code pages that a system does not know: " + ", ".join(unknown))
    results = {number: disagreements(*probes) for number, probes in measured.items()}
    return {TABLE: table_text(results), README: readme_with(readme_section(results))}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with the committed files, write nothing")
    arguments = parser.parse_args()
    changed = False
    with wine_prefix() as environment:
        generated = generate(environment)
    for path, text in generated.items():
        old = path.read_text(encoding="utf-8") if path.exists() else ""
        if old == text:
            continue
        changed = True
        if arguments.check:
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True),
                                                       str(path.relative_to(REPOSITORY)), "measured now"))
        else:
            path.write_text(text, encoding="utf-8")
            print(f"wrote {path.relative_to(REPOSITORY)}")
    return 1 if changed and arguments.check else 0


if __name__ == "__main__":
    sys.exit(main())
