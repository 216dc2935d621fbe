#!/usr/bin/env python3
"""The packer's end-to-end tests a second time, against the Windows build of sfxpack under wine64.

    /usr/bin/python3 tests/packer/under_wine.py [PYTEST ARGUMENTS]     (tests/packer unless a test is named)

pytest runs as the ordinary test user that owns the run's 64-bit prefix (tests/support/wine64.py), with
SFXPACK pointing at a small script that runs wine64 on sfxpack.exe through tests/support/wine_relay.py:
signals sent to it reach Wine's process, and Wine's exit code is the program's. SFXPACK_SYSTEM=windows
tells the tests which build they check, so that those about one system only are deselected (see README.md
here).

The files run in WINE_JOBS pytest runs side by side (by default as many as the launcher's suite runs
scenarios at once); each file's line of progress is shown as that file ends, and each run's output whole
when the run ends. The tests marked signals_a_run follow in one run of their own, once the others are done;
a failed test that met a call Wine lost runs once more (tests/support/wine_losses.py). The runs read a copy
of the tests and the programs in the prefix's work folder, since the test user may not enter the folder of
the checkout (a home of mode 700). SFXPACK_EXE names another sfxpack.exe than build/win64/sfxpack.exe (a
Linux build given there runs as it is, to check this harness); WINE_KEEP=1
keeps the prefix, the script and the tests' folders for a person to look into."""
import os
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1]
REPOSITORY = TESTS.parent
sys.path.insert(0, str(TESTS))

from support.wine64 import WINE64, console_prefix  # noqa: E402
from support.wine_losses import failures_to_run_again  # noqa: E402
from wine.winelab import config  # noqa: E402
from wine.winelab.machine import MachineError  # noqa: E402

WINDOWS_EXE = Path(os.environ.get("SFXPACK_EXE", REPOSITORY / "build" / "win64" / "sfxpack.exe")).resolve()
LINUX_SFXPACK = Path(os.environ.get("LINUX_SFXPACK", REPOSITORY / "build" / "sfxpack")).resolve()
LAUNCHER = Path(os.environ.get("LAUNCHER_EXE", REPOSITORY / "build" / "launcher.exe")).resolve()


def stage_checkout(checkout: Path) -> dict:
    """Copies what the runs read into `checkout`: the tests, the packer's sources and the shared headers it
    includes (the layer checks read them) and the three programs; returns {role: its copy}."""
    for relative in ("conftest.py", "tests", "packer", "common"):
        source, target = REPOSITORY / relative, checkout / relative
        if source.is_dir():
            shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    programs = {"windows": checkout / "build" / "win64" / "sfxpack.exe", "linux": checkout / "build" / "sfxpack",
                "launcher": checkout / "build" / "launcher.exe"}
    for role, source in (("windows", WINDOWS_EXE), ("linux", LINUX_SFXPACK), ("launcher", LAUNCHER)):
        programs[role].parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, programs[role])
    return programs


def write_wrapper(path: Path, program: Path, relay: Path, environment: dict) -> None:
    # A program that is not a PE image (the Linux build, standing in to check this harness) runs as it is.
    with open(program, "rb") as opened:
        runner = [WINE64, program] if opened.read(2) == b"MZ" else [program]
    settings = "".join(f"export {name}={shlex.quote(value)}\n" for name, value in sorted(environment.items())
                       if name.startswith("WINE") or name in ("HOME", "LANG", "LC_ALL", "TMPDIR"))
    # Wine finds the prefix's wineserver below $TMPDIR: with the tests' TMPDIR, not the one the persistent
    # server started with, each program would start a server of its own that ends with its last client, and
    # a program that connects as that server goes away exits 1 with no word, or with "wine client error:".
    if "TMPDIR" not in environment:
        settings += "unset TMPDIR\n"
    command = " ".join(shlex.quote(str(part)) for part in ["/usr/bin/python3", "-S", relay, *runner])
    path.write_text("#!/bin/sh\n"
                    "# sfxpack.exe under wine64 in the test run's prefix, through the relay that notes calls Wine lost.\n"
                    f"{settings}exec {command} \"$@\"\n")
    path.chmod(0o755)


def main(arguments: list[str]) -> int:
    for needed in (WINDOWS_EXE, LINUX_SFXPACK, LAUNCHER):
        if not needed.exists():
            print(f"under_wine: {needed}: missing; run scripts/build", file=sys.stderr)
            return 1
    try:
        with console_prefix() as wine:
            environment = wine.environment()
            checkout = wine.root / "checkout"
            programs = stage_checkout(checkout)
            wrapper = wine.root / "sfxpack"
            write_wrapper(wrapper, programs["windows"], checkout / "tests" / "support" / "wine_relay.py", environment)
            (wine.root / "tmp").mkdir()
            wine.user.own(wine.root / "tmp")
            wine.user.own(checkout)
            environment.update({
                "SFXPACK": str(wrapper), "SFXPACK_SYSTEM": "windows", "SFXPACK_EXE": str(programs["windows"]),
                "LINUX_SFXPACK": str(programs["linux"]), "LAUNCHER_EXE": str(programs["launcher"]),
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
            if named or "-m" in arguments:
                code = run_side_by_side([[]], arguments, environment, wine, checkout)
            else:
                files = sorted((TESTS / "packer").glob("test_*.py"))
                code = run_side_by_side(file_groups(files, config.JOBS), [*arguments, "-m", f"not {SIGNALS_A_RUN}"],
                                        environment, wine, checkout)
                # A program that starts in the prefix while another one ends after a signal is lost to Wine more
                # often (tests/support/wine_losses.py): the tests that send one run last, with nothing beside them.
                alone = run_side_by_side([[str(file.relative_to(REPOSITORY)) for file in files]],
                                         [*arguments, "-m", SIGNALS_A_RUN], environment, wine, checkout, "alone",
                                         f"the tests marked {SIGNALS_A_RUN}, alone")
                code = max(code, 0 if alone == NO_TESTS_COLLECTED else alone)
            for stray in stray_servers(wine):
                print(f"under_wine: {stray}: a program of the pass started a wineserver of its own for the prefix "
                      "instead of using the persistent one; see the environment write_wrapper gives Wine",
                      file=sys.stderr)
                code = max(code, 1)
            return code
    except MachineError as error:
        print(f"under_wine: {error}", file=sys.stderr)
        return 1


# The marker of tests that send a signal to a running sfxpack.exe (conftest.py registers it), and pytest's exit
# code for a run that selected no test, as a filter of the caller's may leave that run.
SIGNALS_A_RUN = "signals_a_run"
NO_TESTS_COLLECTED = 5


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
    return [sorted(str(Path(member).relative_to(REPOSITORY)) for member in members) for _, members in groups]


def run_side_by_side(groups: list[list[str]], arguments: list[str], environment: dict, wine, checkout: Path,
                     name: str = "pytest", title: str = "") -> int:
    """One pytest per group, all at once, in the staged `checkout`. While they run, each test file's line
    ("tests/packer/test_x.py ....  [ 12/40]") is shown as the file ends; each run's output is shown whole
    when the run ends. The worst exit code is the pass's."""
    runs = []
    for number, files in enumerate(groups):
        log = wine.root / f"{name}-{number}.log"
        losses = wine.root / f"{name}-{number}-wine-losses.txt"
        command = [sys.executable, "-m", "pytest", "-rfE", "-p", "no:cacheprovider", "-o", "console_output_style=count",
                   f"--basetemp={wine.root / f'{name}-{number}'}", *arguments, *files]
        with open(log, "wb") as output:
            runs.append((files, log, losses, subprocess.Popen(
                command, env={**environment, "SFXPACK_WINE_LOSSES": str(losses)}, cwd=checkout, stdout=output,
                stderr=subprocess.STDOUT, **wine.user.popen_options())))
    shown = [0] * len(runs)
    codes: list[int | None] = [None] * len(runs)
    worst = 0
    lost_to_wine = []
    while None in codes:
        time.sleep(1)
        for number, (files, log, losses, process) in enumerate(runs):
            if codes[number] is not None:
                continue
            code = process.poll()
            output = log.read_bytes()
            if code is None:
                shown[number] = show_finished_files(output, shown[number], f"under_wine [{number + 1}/{len(runs)}]")
                continue
            codes[number] = code
            names = title or ", ".join(Path(file).name for file in files) or " ".join(arguments)
            print(f"\n=== under_wine [{number + 1}/{len(runs)}]: {names}: exit {code}", flush=True)
            sys.stdout.buffer.write(output)
            sys.stdout.flush()
            retried = failures_to_run_again(code, failed_tests(output), losses.read_text() if losses.exists() else "")
            if retried:
                lost_to_wine += retried
            else:
                worst = max(worst, code)
    if lost_to_wine:
        worst = max(worst, rerun(lost_to_wine, environment, wine, checkout))
    return worst


def show_finished_files(output: bytes, shown: int, label: str) -> int:
    """Prints the test files' progress lines that ended in `output` since `shown` bytes; returns the new mark."""
    end = output.rfind(b"\n") + 1
    for line in output[shown:end].decode("utf-8", "replace").splitlines():
        if line.startswith("tests/") and ".py " in line:
            print(f"{label}: {line}", flush=True)
    return max(shown, end)


def failed_tests(output: bytes) -> list[str]:
    """The tests that failed, or whose set-up or tear-down did, by pytest's short summary (-rfE)."""
    return [line.split(" ", 1)[1].split(" - ")[0] for line in output.decode("utf-8", "replace").splitlines()
            if line.startswith(("FAILED ", "ERROR "))]


def rerun(tests: list[str], environment: dict, wine, checkout: Path) -> int:
    """The tests that failed after Wine ended a call of theirs, once more and on their own; they must pass now."""
    print(f"\n=== under_wine: Wine ended a call before sfxpack.exe answered; once more: {' '.join(tests)}", flush=True)
    command = [sys.executable, "-m", "pytest", "-q", "-rfE", "-p", "no:cacheprovider",
               f"--basetemp={wine.root / 'pytest-rerun'}", *tests]
    return subprocess.run(command, env=environment, cwd=checkout, **wine.user.popen_options()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
