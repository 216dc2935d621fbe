"""The machine under the scenarios: an ordinary user that owns every Wine process (Wine run as root may
open read-only files for writing), virtual screens, one Wine prefix booted per run, and a cheap clone of
it for each scenario, each with its own wineserver so that killing one scenario leaves the others alone."""
from __future__ import annotations

import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import threading
from dataclasses import dataclass
from pathlib import Path

from . import config


class MachineError(Exception):
    """The machine cannot run the suite (a missing tool, a prefix that would not boot)."""


class WineTimeout(AssertionError):
    """A Wine command outlived its bound and was killed with its wineserver."""


@dataclass(frozen=True)
class TestUser:
    name: str
    uid: int
    gid: int

    def popen_options(self) -> dict:
        # When the suite already runs as an ordinary user, that user owns everything.
        if os.geteuid() != 0:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def own(self, path: Path) -> None:
        """Hands a tree that the harness wrote to the test user, links included (not their targets)."""
        if os.geteuid() != 0:
            return
        os.lchown(path, self.uid, self.gid)
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.gid)


def ensure_test_user(name: str = config.TEST_USER) -> TestUser:
    if os.geteuid() != 0:
        me = pwd.getpwuid(os.geteuid())
        return TestUser(me.pw_name, me.pw_uid, me.pw_gid)
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", name], check=True)
        entry = pwd.getpwnam(name)
    if entry.pw_uid == 0:
        raise MachineError(f"test user {name} is root; Wine must run as an ordinary user")
    return TestUser(entry.pw_name, entry.pw_uid, entry.pw_gid)


def require_tools() -> None:
    missing = [tool for tool in ("wine", "wineserver", "wineboot", "Xvfb", "import") if shutil.which(tool) is None]
    if missing:
        raise MachineError(f"missing {', '.join(missing)}: run scripts/install-deps")
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "ja_jp.utf8" not in listed and "ja_jp.utf-8" not in listed:
        raise MachineError("the ja_JP.UTF-8 locale is not generated: run scripts/install-deps")


class Display:
    """One Xvfb screen of the size the centring checks assume."""

    def __init__(self, user: TestUser, log: Path):
        read_end, write_end = os.pipe()
        with open(log, "wb") as log_file:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{config.SCREEN_WIDTH}x{config.SCREEN_HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=log_file, stderr=subprocess.STDOUT, start_new_session=True,
                **user.popen_options())
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    raise MachineError(f"Xvfb did not start; see {log}")
                number += chunk
        self.name = ":" + number.decode().strip()

    def screenshot(self, target: Path) -> Path:
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.name, "-window", "root", str(target)], check=True,
                       timeout=30, capture_output=True)
        return target

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()


class WinePrefix:
    """A prefix with its own wineserver. Every command is bounded; on a time-out the wineserver is killed
    with every Windows process of the prefix, and the Unix process group of the command with it."""

    def __init__(self, path: Path, user: TestUser, display: Display | None, home: Path, log: Path,
                 arch: str = "win32"):
        self.path = path
        self.user = user
        self.display = display  # None for console programs alone, which need no screen
        self.home = home
        self.log = log
        self.arch = arch
        # Wine takes the ANSI code page from the Unix locale of each process it starts.
        self.locale = config.LOCALE
        self._lock = threading.Lock()
        self._processes: list[subprocess.Popen] = []

    def environment(self) -> dict:
        environment = {
            "HOME": str(self.home), "USER": self.user.name, "LOGNAME": self.user.name,
            "PATH": "/usr/bin:/bin",
            "LANG": self.locale, "LC_ALL": self.locale,
            "WINEPREFIX": str(self.path), "WINEARCH": self.arch,
            # No Mono or Gecko prompt may wait for a network that is not there.
            "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEDEBUG": "-all",
        }
        if self.display is not None:
            environment["DISPLAY"] = self.display.name
        return environment

    def start(self, arguments: list[str]) -> subprocess.Popen:
        with open(self.log, "ab") as log_file:
            log_file.write(("$ " + " ".join(arguments) + "\n").encode())
            log_file.flush()
            process = subprocess.Popen(arguments, env=self.environment(), stdin=subprocess.DEVNULL,
                                       stdout=log_file, stderr=subprocess.STDOUT, start_new_session=True,
                                       **self.user.popen_options())
        with self._lock:
            self._processes.append(process)
        return process

    def wait(self, process: subprocess.Popen, timeout: float, what: str) -> int:
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise WineTimeout(f"{what} did not end within {timeout:.0f} s; killed with its wineserver "
                              f"(log: {self.log})") from None

    def run(self, arguments: list[str], timeout: float = config.WINE_COMMAND_TIMEOUT, what: str = "") -> int:
        return self.wait(self.start(arguments), timeout, what or " ".join(arguments))

    def kill(self) -> None:
        try:
            subprocess.run(["wineserver", "-k"], env=self.environment(), timeout=20, capture_output=True,
                           **self.user.popen_options())
        except subprocess.TimeoutExpired:
            pass
        with self._lock:
            processes = list(self._processes)
        for process in processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait(timeout=10)

    def stop_server(self, timeout: float = 30) -> None:
        """Waits for the wineserver to save the registry and end, as after a boot."""
        process = subprocess.Popen(["wineserver", "-w"], env=self.environment(), start_new_session=True,
                                   **self.user.popen_options())
        self.wait(process, timeout, "wineserver -w")


def dialog_font_replacements(face: str) -> list[list[str]]:
    """The `wine` arguments that make `face` stand in for the font the dialog template asks for, under its
    Japanese and its English name."""
    return [["reg", "add", r"HKCU\Software\Wine\Fonts\Replacements", "/v", name, "/d", face, "/f"]
            for name in ("ＭＳ Ｐゴシック", "MS PGothic")]


# Registry values that every scenario's prefix starts with.
BASE_SETTINGS = [
    # The dialog template asks for "ＭＳ Ｐゴシック"; the IPA P Gothic font stands in for it, so the progress
    # window shows Japanese text rather than empty boxes.
    *dialog_font_replacements("IPAPGothic"),
    # The test screen has no window manager. Wine would wait 2 s for one at every window it hides, and leave
    # captions and frames for it to draw; unmanaged windows are hidden at once and drawn whole by Wine, so
    # screenshots show them as a user would see them.
    ["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
    ["reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
    # A crashing program must fail its scenario, not wait for someone to close winedbg's dialog.
    ["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"],
]


def boot_base_prefix(path: Path, user: TestUser, display: Display | None, home: Path, log: Path,
                     arch: str = "win32") -> WinePrefix:
    prefix = WinePrefix(path, user, display, home, log, arch)
    prefix.run(["wineboot", "-i"], timeout=config.WINEBOOT_TIMEOUT, what="wineboot")
    for setting in BASE_SETTINGS:
        if prefix.run(["wine", *setting]) != 0:
            raise MachineError(f"could not set {setting[2:5]} in the base prefix; see {log}")
    prefix.stop_server()
    if not (path / "system.reg").exists():
        raise MachineError(f"wineboot made no prefix at {path}; see {log}")
    return prefix


def clone_prefix(base: Path, target: Path) -> None:
    """A prefix that shares the base's read-only system files through hard links and has its own
    registry, users folder and settings files, so that nothing a scenario does reaches the base."""
    target.mkdir()
    for entry in base.iterdir():
        if entry.name != "drive_c":
            if entry.is_dir() and not entry.is_symlink():
                shutil.copytree(entry, target / entry.name, symlinks=True)
            else:
                shutil.copy2(entry, target / entry.name, follow_symlinks=False)
    drive = base / "drive_c"
    for root, dirs, files in os.walk(drive):
        relative = Path(root).relative_to(drive)
        destination = target / "drive_c" / relative
        destination.mkdir(exist_ok=True)
        copy_all = relative.parts[:1] == ("users",)
        for name in files:
            source = Path(root) / name
            if copy_all or source.is_symlink() or name.lower().endswith(".ini"):
                shutil.copy2(source, destination / name, follow_symlinks=False)
            else:
                os.link(source, destination / name)
        for name in list(dirs):
            if (Path(root) / name).is_symlink():
                shutil.copy2(Path(root) / name, destination / name, follow_symlinks=False)
                dirs.remove(name)


def protect_shared_files(base: Path) -> None:
    """Makes the hard-linked system files read-only, so that no clone can change them for the others."""
    for root, _dirs, files in os.walk(base / "drive_c"):
        if Path(root).relative_to(base / "drive_c").parts[:1] == ("users",):
            continue
        for name in files:
            path = Path(root) / name
            if not path.is_symlink() and not name.lower().endswith(".ini"):
                path.chmod(path.stat().st_mode & 0o555)


def make_work_root(user: TestUser) -> Path:
    """The run's work folder, below $TMPDIR as every temporary file of the tests. The test user runs Wine in
    it, so each folder above it must let that user pass: a TMPDIR in a home of mode 700 cannot hold it. Its
    path may hold Japanese and blanks."""
    base = Path(tempfile.gettempdir()).resolve()
    # tempfile passes over a TMPDIR it cannot write into and takes /tmp instead: a run would then report on
    # another folder than the one asked for.
    asked = os.environ.get("TMPDIR")
    if asked and Path(asked).resolve() != base:
        raise MachineError(f"{asked}: TMPDIR is not a folder that can be written into (tempfile would use {base} "
                           "instead); make it, or set TMPDIR to another one")
    if os.geteuid() == 0:
        for folder in (base, *base.parents):
            found = folder.stat()
            search = 0o100 if found.st_uid == user.uid else 0o010 if found.st_gid == user.gid else 0o001
            if not found.st_mode & search:
                raise MachineError(f"{base}: the test user {user.name} may not pass through {folder}, so Wine "
                                   "cannot run there; set TMPDIR to a folder that others may enter, such as /tmp")
    root = Path(tempfile.mkdtemp(prefix="sps-wine-", dir=base))
    root.chmod(0o755)
    return root
