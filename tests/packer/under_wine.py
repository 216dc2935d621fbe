#!/usr/bin/env python3
"""The packer's end-to-end tests a second time, against the Windows build of sfxpack under wine64.

    /usr/bin/python3 tests/packer/under_wine.py [PYTEST ARGUMENTS]     (tests/packer unless a test is named)

pytest runs as the ordinary test user that owns the run's 64-bit prefix (tests/support/wine64.py), with
SFXPACK pointing at a small script that execs wine64 on sfxpack.exe: it keeps the pid, so a signal sent to
it reaches Wine's process, and Wine's exit code is the program's. SFXPACK_SYSTEM=windows tells the tests
which build they check, so that those about one system only are deselected (see README.md here).

The files run in WINE_JOBS pytest runs side by side (by default as many as the launcher's suite runs
scenarios at once); each run's output is shown whole when it ends. SFXPACK_EXE names another sfxpack.exe
than build/win64/sfxpack.exe (a Linux build given there runs as it is, to check this harness); WINE_KEEP=1
keeps the prefix, the script and the tests' folders for a person to look into."""
import os
import shlex
import subprocess
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1]
REPOSITORY = TESTS.parent
sys.path.insert(0, str(TESTS))

from support.wine64 import WINE64, console_prefix  # noqa: E402
from wine.winelab import config  # noqa: E402
from wine.winelab.machine import MachineError  # noqa: E402

WINDOWS_EXE = Path(os.environ.get("SFXPACK_EXE", REPOSITORY / "build" / "win64" / "sfxpack.exe")).resolve()
LINUX_SFXPACK = Path(os.environ.get("LINUX_SFXPACK", REPOSITORY / "build" / "sfxpack")).resolve()
LAUNCHER = Path(os.environ.get("LAUNCHER_EXE", REPOSITORY / "build" / "launcher.exe")).resolve()


def write_wrapper(path: Path, environment: dict) -> None:
    # A program that is not a PE image (the Linux build, standing in to check this harness) runs as it is.
    with open(WINDOWS_EXE, "rb") as program:
        runner = [WINE64, WINDOWS_EXE] if program.read(2) == b"MZ" else [WINDOWS_EXE]
    settings = "".join(f"export {name}={shlex.quote(value)}\n" for name, value in sorted(environment.items())
                       if name.startswith("WINE") or name in ("HOME", "LANG", "LC_ALL", "TMPDIR"))
    # Wine finds the prefix's wineserver below $TMPDIR: with the tests' TMPDIR, not the one the persistent
    # server started with, each program would start a server of its own that ends with its last client, and
    # a program that connects as that server goes away exits 1 with no word, or with "wine client error:".
    if "TMPDIR" not in environment:
        settings += "unset TMPDIR\n"
    path.write_text("#!/bin/sh\n"
                    "# sfxpack.exe under wine64 in the test run's prefix; exec keeps this pid for Wine's process.\n"
                    f"{settings}exec {' '.join(shlex.quote(str(part)) for part in runner)} \"$@\"\n")
    path.chmod(0o755)


def main(arguments: list[str]) -> int:
    for needed in (WINDOWS_EXE, LINUX_SFXPACK, LAUNCHER):
        if not needed.exists():
            print(f"under_wine: {needed}: missing; run scripts/build", file=sys.stderr)
            return 1
    try:
        with console_prefix() as wine:
            environment = wine.environment()
            wrapper = wine.root / "sfxpack"
            write_wrapper(wrapper, environment)
            (wine.root / "tmp").mkdir()
            wine.user.own(wine.root / "tmp")
            environment.update({
                "SFXPACK": str(wrapper), "SFXPACK_SYSTEM": "windows", "SFXPACK_EXE": str(WINDOWS_EXE),
                "LINUX_SFXPACK": str(LINUX_SFXPACK), "LAUNCHER_EXE": str(LAUNCHER),
                "TMPDIR": str(wine.root / "tmp"), "PYTHONDONTWRITEBYTECODE": "1",
            })
            for name in ("CI", "PYTEST_ADDOPTS"):
                if name in os.environ:
                    environment[name] = os.environ[name]
            print(f"under_wine: {WINDOWS_EXE} under wine64 as {wine.user.name}, prefix {wine.prefix.path}",
                  flush=True)
            # Without a test file among the arguments (only options such as -k or -x), the whole suite runs,
            # its files shared among side-by-side pytest runs in the one prefix.
            named = any((REPOSITORY / argument.split("::")[0]).exists() for argument in arguments
                        if not argument.startswith("-"))
            groups = [[]] if named else file_groups(sorted((TESTS / "packer").glob("test_*.py")), config.JOBS)
            code = run_side_by_side(groups, arguments, environment, wine)
            for stray in stray_servers(wine):
                print(f"under_wine: {stray}: a program of the pass started a wineserver of its own for the prefix "
                      "instead of using the persistent one; see the environment write_wrapper gives Wine",
                      file=sys.stderr)
                code = max(code, 1)
            return code
    except MachineError as error:
        print(f"under_wine: {error}", file=sys.stderr)
        return 1


def stray_servers(wine) -> list[Path]:
    """The folders of wineservers for the run's prefix that a program started below the tests' TMPDIR. Wine
    names a server's folder after its prefix's device and inode, below $TMPDIR, and leaves it behind."""
    found = os.stat(wine.prefix.path)
    return sorted((wine.root / "tmp").glob(f"*/server-{found.st_dev:x}-{found.st_ino:x}"))


def file_groups(files: list[Path], count: int) -> list[list[str]]:
    """The test files in `count` groups of about the same size, the largest files placed first."""
    groups: list[tuple[int, list[str]]] = [(0, []) for _ in range(min(count, len(files)))]
    for file in sorted(files, key=lambda path: -path.stat().st_size):
        size, members = min(groups, key=lambda group: group[0])
        groups.remove((size, members))
        groups.append((size + file.stat().st_size, members + [str(file)]))
    return [sorted(members) for _, members in groups]


def run_side_by_side(groups: list[list[str]], arguments: list[str], environment: dict, wine) -> int:
    """One pytest per group, all at once; each one's output is shown whole when it ends. The worst exit
    code is the pass's."""
    runs = []
    for number, files in enumerate(groups):
        log = wine.root / f"pytest-{number}.log"
        command = [sys.executable, "-m", "pytest", "-q", "-rf", "-p", "no:cacheprovider",
                   f"--basetemp={wine.root / f'pytest-{number}'}", *arguments, *files]
        with open(log, "wb") as output:
            runs.append((files, log, subprocess.Popen(command, env=environment, cwd=REPOSITORY, stdout=output,
                                                      stderr=subprocess.STDOUT, **wine.user.popen_options())))
    worst = 0
    lost_to_wine = []
    for files, log, process in runs:
        code = process.wait()
        names = ", ".join(Path(file).name for file in files) or " ".join(arguments)
        print(f"\n=== under_wine: {names}: exit {code}", flush=True)
        output = log.read_bytes()
        sys.stdout.buffer.write(output)
        sys.stdout.flush()
        failed = failed_tests(output)
        if code == 1 and WINE_LOST_ITS_SERVER in output and failed:
            lost_to_wine += failed
        else:
            worst = max(worst, code)
    if lost_to_wine:
        worst = max(worst, rerun(lost_to_wine, environment, wine))
    return worst


# What Wine's client prints when its connection to the wineserver breaks under it: the program under test
# never ran to its end, so its test says nothing about sfxpack and gets one more run.
WINE_LOST_ITS_SERVER = b"wine client error:"


def failed_tests(output: bytes) -> list[str]:
    return [line[len("FAILED "):].split(" - ")[0] for line in output.decode("utf-8", "replace").splitlines()
            if line.startswith("FAILED ")]


def rerun(tests: list[str], environment: dict, wine) -> int:
    """The tests of a run in which Wine lost its server, once more and on their own; they must pass now."""
    print(f"\n=== under_wine: Wine's client lost its server in a run; once more: {' '.join(tests)}", flush=True)
    command = [sys.executable, "-m", "pytest", "-q", "-rf", "-p", "no:cacheprovider",
               f"--basetemp={wine.root / 'pytest-rerun'}", *tests]
    return subprocess.run(command, env=environment, cwd=REPOSITORY, **wine.user.popen_options()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
