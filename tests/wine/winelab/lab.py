"""One scenario's corner of the machine: its own clone of the prefix, its own screen, a folder for its
payloads, bundles, jobs and reports, and the calls that start launchers through the starter."""
from __future__ import annotations

import itertools
import os
import shutil
import time
from dataclasses import dataclass, field
from pathlib import Path, PureWindowsPath

from . import bundles, config
from .machine import Display, TestUser, WinePrefix, clone_prefix, dialog_font_replacements
from .records import RunResult, SetupReport, WindowLog


def tree(folder: Path) -> list[str]:
    """Everything below `folder`, relative and sorted; links are listed, never followed."""
    found = []
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


@dataclass
class FileSpec:
    """A payload file with a chosen modification time."""
    data: bytes
    mtime_ns: int = 1_234_567_890_123_456_700


@dataclass
class Launch:
    """One launcher start: the program, its exact command line and what to change around it."""
    program: Path
    command_line: bytes
    number: int
    env: dict[str, str] = field(default_factory=dict)
    cwd: Path | None = None
    probe_arguments: list[str] | None = field(default_factory=list)
    report: Path | None = None


@dataclass
class Run:
    launch: Launch
    result: RunResult
    windows: WindowLog
    setup: SetupReport | None

    @property
    def exit_code(self) -> int | None:
        return self.result.exit_code

    def __repr__(self) -> str:
        return f"<run of {self.launch.program.name}: {self.result}>"


class Started:
    """Launchers that are running; `wait` collects their results."""

    def __init__(self, lab: "Lab", launches: list[Launch], jobs: list[Path], process):
        self.lab, self.launches, self.jobs, self.process = lab, launches, jobs, process

    def wait(self, timeout: float = config.WINE_COMMAND_TIMEOUT) -> Run | list[Run]:
        """The run of each launch, in the order given; one run alone when one launcher was started."""
        code = self.lab.prefix.wait(self.process, timeout, f"the launcher in scenario {self.lab.name}")
        assert code == 0 or any((job / "result.txt").exists() for job in self.jobs), \
            f"the starter failed with {code}; see {self.lab.prefix.log}"
        runs = []
        for launch, job in zip(self.launches, self.jobs):
            result = RunResult.read(job / "result.txt")
            assert result.error is None, f"starting {launch.program.name} failed: {result.error}"
            windows = WindowLog.read(job / "windows.log")
            assert launch.probe_arguments is None or windows.end is not None, \
                f"the window probe of {launch.program.name} did not finish its log ({job / 'windows.log'})"
            runs.append(Run(launch, result, windows,
                            SetupReport.read(launch.report) if launch.report else None))
        return runs[0] if len(runs) == 1 else runs


class Lab:
    def __init__(self, name: str, work_root: Path, base_prefix: Path, programs: Path, user: TestUser,
                 display: Display):
        self.name = name
        self.user = user
        self.display = display
        self.programs = programs
        self.root = work_root / "scenarios" / name
        self.root.mkdir(parents=True)
        self.home = work_root / "home"
        clone_prefix(base_prefix, self.root / "prefix")
        self.prefix = WinePrefix(self.root / "prefix", user, display, self.home, self.root / "wine.log")
        self._numbers = itertools.count(1)
        self._started = False

    # Paths on both sides. Z: is the whole Unix tree; C: is the prefix's drive.
    def win(self, path: Path) -> str:
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    def unix(self, windows_path: str | bytes) -> Path:
        if isinstance(windows_path, bytes):
            windows_path = windows_path.decode("cp932")
        path = PureWindowsPath(windows_path)
        drive = path.drive.upper()
        parts = path.parts[1:]
        if drive == "Z:":
            return Path("/", *parts)
        if drive == "C:":
            return self.prefix.path.joinpath("drive_c", *parts)
        raise ValueError(f"no Unix side known for {windows_path}")

    @property
    def temp_windows(self) -> str:
        """The temporary directory that Wine gives every process of the prefix."""
        return f"C:\\users\\{self.user.name}\\Temp"

    @property
    def temp(self) -> Path:
        return self.unix(self.temp_windows)

    def work_directories(self, temp: Path | None = None) -> list[str]:
        return sorted(entry.name for entry in (temp or self.temp).iterdir() if entry.name.upper().startswith("SPS"))

    def path(self, *parts: str) -> Path:
        return self.root.joinpath(*parts)

    def set_windows_version(self, version: str) -> None:
        """Makes Wine report another system to every program of this scenario's prefix."""
        assert not self._started, "the Windows version must be chosen before the prefix's wineserver starts"
        with open(self.prefix.path / "user.reg", "a", encoding="ascii") as registry:
            registry.write(f'\n[Software\\\\Wine] 0\n"Version"="{version}"\n')

    def use_locale(self, locale: str) -> None:
        """Runs this scenario's Wine programs under another Unix locale, and so another ANSI code page."""
        self.prefix.locale = locale

    def replace_dialog_font(self, face: str) -> None:
        """Makes another installed font stand in for the dialog template's in this scenario's prefix."""
        self.user.own(self.root)
        self._started = True
        for setting in dialog_font_replacements(face):
            assert self.prefix.run(["wine", *setting]) == 0, f"could not set {setting[2:5]}; see {self.prefix.log}"

    # Payloads and bundles.
    def payload(self, files: dict[str, bytes | FileSpec], control: list[str] | None = None,
                setup: bool = True) -> Path:
        folder = self.path(f"payload-{next(self._numbers)}")
        folder.mkdir()
        everything: dict[str, bytes | FileSpec] = dict(files)
        if setup:
            everything["setup.exe"] = FileSpec(self.setup_entry().data)
        if control is not None:
            everything["control.txt"] = self.control_file_entry(control).data
        for name, spec in everything.items():
            spec = spec if isinstance(spec, FileSpec) else FileSpec(spec)
            target = folder / name
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(spec.data)
            os.utime(target, ns=(spec.mtime_ns, spec.mtime_ns))
        return folder

    def bundle(self, payload: Path, name: str = "bundle.exe", options: list[str] | None = None) -> Path:
        return bundles.pack_folder(payload, self.path(name), options=options)

    def bundle_of_entries(self, entries: list[bundles.Entry], name: str = "bundle.exe", check: bool = True) -> Path:
        return bundles.embed_archive(bundles.write_archive(entries), self.path(name), check)

    def launcher_without_archive(self, name: str = "launcher.exe") -> Path:
        target = self.path(name)
        shutil.copy2(config.LAUNCHER_EXE, target)
        return target

    def control_path(self, path: Path) -> str:
        """`path` as a field of a control.txt line: in quotes, so that a blank in it (from TMPDIR) stays inside."""
        return f'"{self.win(path)}"'

    def control_file_entry(self, control: list[str]) -> bundles.Entry:
        return bundles.Entry(b"control.txt", ("\r\n".join(control) + "\r\n").encode("cp932"))

    def identity(self, module: Path) -> dict[str, list[str]]:
        """What Wine's own APIs read from `module` without starting it (identity_probe.exe): {first field:
        the other fields}, one entry per line kind; the strings as "string NAME" keys."""
        found = {}
        for kind, *fields in self._report_of("identity_probe.exe", module):
            if kind == "string":
                found[f"string {fields[0]}"] = [bytes.fromhex(fields[1]).decode("cp932")]
            else:
                found[kind] = fields
        return found

    def progress_dialog(self, module: Path) -> dict[str, list[str]]:
        """The progress dialog made from `module`'s own template and its text measured in the dialog's font
        (dialog_probe.exe): {first field: the other fields}, one entry per line kind."""
        return {kind: fields for kind, *fields in self._report_of("dialog_probe.exe", module)}

    def _report_of(self, program: str, module: Path) -> list[list[str]]:
        """Runs a helper that reads `module` and writes a report of tab-separated lines ending in "end"."""
        report = self.path(f"{Path(program).stem}-{next(self._numbers)}.txt")
        self.user.own(self.root)
        self._started = True
        code = self.prefix.run(["wine", self.win(self.programs / program), self.win(module), self.win(report)],
                               what=program)
        assert report.exists(), f"{program} failed with {code} and wrote no report; see {self.prefix.log}"
        lines = [line.split("\t") for line in report.read_text(encoding="ascii").splitlines()]
        assert code == 0 and ["end"] in lines, f"{program} failed with {code}: {lines}"
        return lines

    def legacy_setup_data(self) -> bytes:
        """The stand-in installer without its manifest, as older installers are built."""
        return (self.programs / "legacy_setup.exe").read_bytes()

    def setup_entry(self, time: int | None = None) -> bundles.Entry:
        data = (self.programs / "setup.exe").read_bytes()
        return bundles.Entry(b"setup.exe", data) if time is None else bundles.Entry(b"setup.exe", data, time=time)

    # Starting launchers.
    def launch(self, program: Path, tail: str | bytes | None = None, command_line: bytes | None = None,
               env: dict[str, str] | None = None, cwd: Path | None = None, probe: bool = True,
               hold_box: bool = False, hold_progress: bool = False) -> Launch:
        """By default the command line is the quoted program path, a blank and the tail, if one is given."""
        if command_line is None:
            command_line = b'"' + self.win(program).encode("cp932") + b'"'
            if tail is not None:
                command_line += b" " + (tail.encode("cp932") if isinstance(tail, str) else tail)
        number = next(self._numbers)
        report = self.path(f"setup-report-{number}.txt")
        probe_arguments = None
        if probe:
            probe_arguments = []
            for kind, wanted in (("box", hold_box), ("progress", hold_progress)):
                if wanted:
                    probe_arguments += [f"--hold-{kind}", *map(self.win, self._hold_paths(number, kind))]
        environment = {"STANDIN_REPORT": self.win(report), **(env or {})}
        return Launch(program, command_line, number, environment, cwd, probe_arguments, report)

    def start(self, *launches: Launch) -> Started:
        jobs = []
        for launch in launches:
            job = self.path(f"job-{launch.number}")
            job.mkdir()
            (job / "app.txt").write_bytes(self.win(launch.program).encode("cp932") + b"\r\n")
            (job / "cmdline.bin").write_bytes(launch.command_line)
            (job / "env.txt").write_bytes("".join(f"{k}={v}\r\n" for k, v in launch.env.items()).encode("cp932"))
            if launch.cwd is not None:
                (job / "cwd.txt").write_bytes(self.win(launch.cwd).encode("cp932") + b"\r\n")
            if launch.probe_arguments is not None:
                (job / "probe.txt").write_bytes("".join(a + "\r\n" for a in launch.probe_arguments).encode("cp932"))
            jobs.append(job)
        self.user.own(self.root)
        self._started = True
        process = self.prefix.start(["wine", self.win(self.programs / "starter.exe"), *map(self.win, jobs)])
        return Started(self, list(launches), jobs, process)

    def run(self, *launches: Launch, timeout: float = config.WINE_COMMAND_TIMEOUT) -> Run | list[Run]:
        return self.start(*launches).wait(timeout)

    # Coordination with the helpers while a launcher runs.
    def wait_for(self, path: Path, timeout: float = 30, what: str = "") -> None:
        deadline = time.monotonic() + timeout
        while not path.exists():
            if time.monotonic() > deadline:
                raise AssertionError(f"{what or path.name} did not happen within {timeout:.0f} s")
            time.sleep(0.02)

    def go(self, path: Path) -> None:
        path.write_bytes(b"")
        self.user.own(path)

    def _hold_paths(self, number: int, kind: str) -> tuple[Path, Path]:
        """The files through which the probe says it holds a window ("box" or "progress") and is told to
        let it go."""
        return self.path(f"{kind}-{number}.ready"), self.path(f"{kind}-{number}.go")

    def run_while_held(self, launch: Launch, kind: str, what: str, during):
        """Runs `launch` (made with the matching hold_... flag) until the probe holds its `kind` window,
        calls `during()` while the window stays up, then lets the run finish; returns the run and what
        `during` returned."""
        started = self.start(launch)
        ready, go = self._hold_paths(launch.number, kind)
        self.wait_for(ready, what=what)
        seen = during()
        self.go(go)
        return started.wait(), seen

    def screenshot(self, name: str) -> Path:
        return self.display.screenshot(config.SCREENSHOTS / name)

    def close(self) -> None:
        self.prefix.kill()
