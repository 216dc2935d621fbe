#!/usr/bin/python3
"""Shows that each hostile scenario fails when the protection it checks is taken out of the launcher.

For every variant below, the launcher's sources are copied to a scratch folder, one protection is removed
(an exact text replacement, which must match once), launcher.exe is built from the copy with the Windows
toolchain, and the scenarios that guard that protection are run against it. A variant the scenarios do
not catch is reported as such and makes the exit status 1.

    /usr/bin/python3 tests/hostile/try_mutants.py [VARIANT ...]

It needs what the suite needs (SFXPACK, WINE_PROGRAMS, HOSTILE_PROGRAMS, or the default build folders)
and takes about a minute per variant."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


@dataclass(frozen=True)
class Variant:
    name: str
    removes: str
    file: str
    old: str
    new: str
    scenarios: str  # a pytest -k expression


VARIANTS = [
    Variant("short-write-ignored", "the check that a write stored every byte",
            "archive/extract.cpp", "if (written != piece)\n", "if (written != piece && FALSE)\n",
            "DiskFills"),
    Variant("no-clean-up-after-failed-extraction", "the removal of the work directory after message 101",
            "launcher/run.cpp", "        result = IDS_TEMP_NO_SPACE;\n", "        return IDS_TEMP_NO_SPACE;\n",
            "DiskFillsDuringExtractionIntoWorkDirectory"),
    Variant("no-temp-length-guard", "the refusal of a temporary path without room for SPSnnn and \\*.*",
            "workarea/work_directory.cpp",
            "    if (lstrlenA(TempPath) + WORK_NAME_LENGTH + SEARCH_SUFFIX_LENGTH >= MAX_PATH)\n        return FALSE;\n",
            "", "TempWithoutRoom"),
    Variant("links-followed", "the stop at directory reparse points during removal",
            "workarea/work_directory.cpp", "if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {",
            "if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT & 0) {", "Links"),
    Variant("dll-search-not-restricted", "the start-up's SetDefaultDllDirectories call",
            "launcher/startup.cpp", "    RestrictDllSearchToSystem();\n", "    (void)RestrictDllSearchToSystem;\n",
            "PlantedDlls"),
    Variant("existing-work-directory-taken", "the rule that only a directory this run created is used",
            "workarea/work_directory.cpp", "if (CreateDirectoryA(WorkDirectory, NULL))",
            "if (CreateDirectoryA(WorkDirectory, NULL) || GetFileAttributesA(WorkDirectory) != INVALID_FILE_ATTRIBUTES)",
            "ThirtyTwo"),
    Variant("work-directory-tested-then-created", "creation as the test of a free name (a test first races)",
            "workarea/work_directory.cpp", "if (CreateDirectoryA(WorkDirectory, NULL))",
            "if (GetFileAttributesA(WorkDirectory) == INVALID_FILE_ATTRIBUTES && (CreateDirectoryA(WorkDirectory, "
            "NULL), TRUE))", "ThirtyTwo"),
]


def copy_sources(target: Path) -> None:
    files = subprocess.run(["git", "ls-files"], cwd=REPO, capture_output=True, text=True, check=True).stdout.split()
    for name in files:
        if name.startswith("tests/") or not (REPO / name).is_file():
            continue
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(REPO / name, target / name)


def build_variant(variant: Variant, scratch: Path) -> Path:
    source = scratch / "src"
    copy_sources(source)
    path = source / variant.file
    text = path.read_text(encoding="utf-8")
    if text.count(variant.old) != 1:
        raise SystemExit(f"{variant.name}: the text to replace occurs {text.count(variant.old)} times in "
                         f"{variant.file}; update this variant to the current source")
    path.write_text(text.replace(variant.old, variant.new), encoding="utf-8")
    build = scratch / "build"
    for command in (["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake",
                     "-DCMAKE_BUILD_TYPE=MinSizeRel"],
                    ["cmake", "--build", str(build), "--target", "launcher"]):
        done = subprocess.run(command, cwd=source, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"{variant.name}: the build failed:\n{done.stdout}\n{done.stderr}")
    return build / "platform" / "win32" / "launcher.exe"


def run_scenarios(variant: Variant, launcher: Path, scratch: Path) -> tuple[bool, str]:
    environment = dict(os.environ, LAUNCHER_EXE=str(launcher), HOSTILE_NOTES=str(scratch / "notes.txt"))
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests/hostile",
                           "-k", variant.scenarios], cwd=REPO, env=environment, capture_output=True, text=True)
    summary = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else done.stderr.strip()[-200:]
    # pytest exits with 1 when tests ran and some failed; anything else (nothing selected, an internal
    # error) says nothing about the variant.
    if done.returncode not in (0, 1):
        raise SystemExit(f"{variant.name}: pytest could not run the scenarios ({done.returncode}): {summary}")
    return done.returncode == 1, summary


def main(names: list[str]) -> int:
    chosen = [v for v in VARIANTS if not names or v.name in names]
    unknown = set(names) - {v.name for v in VARIANTS}
    if unknown:
        raise SystemExit(f"unknown variants {sorted(unknown)}; known: {[v.name for v in VARIANTS]}")
    survivors = []
    for variant in chosen:
        started = time.monotonic()
        with tempfile.TemporaryDirectory(prefix=f"sps-variant-{variant.name}-") as scratch:
            launcher = build_variant(variant, Path(scratch))
            caught, summary = run_scenarios(variant, launcher, Path(scratch))
        verdict = "caught" if caught else "NOT CAUGHT"
        print(f"{variant.name:40} {verdict:11} {time.monotonic() - started:5.0f} s  without {variant.removes}: "
              f"{summary}", flush=True)
        if not caught:
            survivors.append(variant.name)
    if survivors:
        print(f"not caught: {', '.join(survivors)}")
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
