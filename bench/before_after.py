#!/usr/bin/env python3
"""Times two builds of the launcher against each other, with NSIS and cp -r, round by round in one run.

For a change to the launcher's extractor, the figures that matter are before against after on the same
machine at the same moment; bench/run's tables hold only the current build. Usage:

    bench/before_after.py --before OLD/launcher.exe [--after build/launcher.exe] [--runs 11]

Payloads are bench/run's (setup.exe only, 1 x 256 MiB, 2,000 x 128 KiB), made again if missing; the table goes
to standard output, the figures to SCRATCH/before_after.json.
"""
from __future__ import annotations

import argparse
import json
import os
import shlex
import subprocess
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent
REPO = BENCH.parent
sys.path.insert(0, str(BENCH))

import payloads as pl  # noqa: E402
from timing import c_locale, interleaved  # noqa: E402
from winenv import BenchError, WineSession  # noqa: E402

TOOLS = ("after", "before", "nsis", "cp")


def log(message: str) -> None:
    print(f"[before-after] {message}", file=sys.stderr, flush=True)


def check(argv: list[str], what: str) -> None:
    finished = subprocess.run(argv, capture_output=True, text=True, env=c_locale(os.environ))
    if finished.returncode != 0:
        raise BenchError(f"{what} failed (exit {finished.returncode}): {finished.stderr.strip()[:300]}")


def seconds(value: float) -> str:
    return f"{value * 1000:.0f} ms" if value < 1 else f"{value:.2f} s"


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--before", required=True, type=Path, help="the earlier build's launcher.exe")
    parser.add_argument("--after", type=Path, default=Path(os.environ.get("LAUNCHER_EXE", REPO / "build/launcher.exe")))
    parser.add_argument("--sfxpack", type=Path, default=Path(os.environ.get("SFXPACK", REPO / "build/sfxpack")))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--scratch", type=Path, default=REPO / "build/bench-before-after")
    args = parser.parse_args(argv)

    scratch = args.scratch.resolve()
    bundles, target = scratch / "bundles", scratch / "target"
    bundles.mkdir(parents=True, exist_ok=True)
    setup_exe = scratch / "setup.exe"
    check(["i686-w64-mingw32-gcc", "-Os", "-s", "-nostdlib", "-mwindows", "-Wl,-e,_Start@0", "-o", str(setup_exe),
           str(BENCH / "programs/setup.c"), "-lkernel32"], "building the stand-in setup.exe")
    specs = [pl.fixed_cost_payload(), *pl.standard_payloads(False)[:2]]
    folders = {spec.name: pl.ensure_payload(spec, scratch / "payloads", setup_exe) for spec in specs}
    for spec in specs:
        for tool, stub in (("after", args.after), ("before", args.before)):
            check([str(args.sfxpack), "create", "--quiet", "--stub", str(stub.resolve()), "-o",
                   str(bundles / f"{tool}-{spec.name}.exe"), str(folders[spec.name])], f"sfxpack create {tool}")
        check(["makensis", "-V1", f"-DPAYLOAD={folders[spec.name]}", f"-DOUTFILE={bundles / f'nsis-{spec.name}.exe'}",
               str(BENCH / "nsis/bundle.nsi")], f"makensis for {spec.name}")

    quoted = shlex.quote(str(target))
    prepare = f"rm -rf {quoted} && mkdir -p {quoted} && sync"
    results: dict = {"runs": args.runs, "unpack": {}}
    with WineSession(scratch, log) as wine:
        for spec in specs:
            commands = {tool: wine.command([str(bundles / f"{tool}-{spec.name}.exe"), wine.dos(target)])
                        for tool in ("after", "before")}
            commands["nsis"] = wine.command([str(bundles / f"nsis-{spec.name}.exe"), "/S", f"/D={wine.dos(target)}"])
            commands["cp"] = shlex.join(["cp", "-r", f"{folders[spec.name]}/.", str(target)])

            def verify(tool: str, folder: Path = folders[spec.name]) -> None:
                problems = pl.tree_differences(folder, target)
                if problems:
                    raise BenchError(f"{tool} did not unpack the payload: {'; '.join(problems)}")

            measured = interleaved(commands, prepare, args.runs, 1, wine.env, after_last=verify,
                                   server_pid=wine.server_pid)
            results["unpack"][spec.name] = {"label": spec.label} | {t: m.as_dict() for t, m in measured.items()}
            log(f"{spec.label}: " + ", ".join(f"{t} {m.median:.3f} s" for t, m in measured.items()))
    (scratch / "before_after.json").write_text(json.dumps(results, indent=2) + "\n")

    fixed = results["unpack"]["fixed"]
    print(f"Medians of {args.runs} alternating rounds; the second table takes each tool's fixed cost (setup.exe only) off.\n")
    print("| Payload | after | before | NSIS | cp -r |\n|---|---:|---:|---:|---:|")
    for entry in results["unpack"].values():
        print(f"| {entry['label']} | " + " | ".join(seconds(entry[t]["median"]) for t in TOOLS) + " |")
    print("\n| Payload | after | before | NSIS | cp -r | after / NSIS | before / NSIS | after / cp -r |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, entry in results["unpack"].items():
        if name == "fixed":
            continue
        less = {t: entry[t]["median"] - (fixed[t]["median"] if t != "cp" else 0) for t in TOOLS}
        print(f"| {entry['label']} | " + " | ".join(seconds(less[t]) for t in TOOLS) +
              f" | {less['after'] / less['nsis']:.2f} | {less['before'] / less['nsis']:.2f} | "
              f"{less['after'] / less['cp']:.2f} |")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BenchError as error:
        print(f"before-after: {error}", file=sys.stderr)
        sys.exit(1)
