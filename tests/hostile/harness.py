"""What the hostile scenarios add to the Wine suite's lab: a small full disk mapped as a Wine drive,
directories whose Windows names have an exact length, Wine's record of the DLLs a process loaded,
and a notes file where the scenarios write down what Wine did where Windows may differ."""
from __future__ import annotations

import contextlib
import errno
import os
import re
import subprocess
import threading
import time
from dataclasses import dataclass
from pathlib import Path, PureWindowsPath

import pytest

from wine.winelab import config as wine_config
from wine.winelab.lab import Lab

REPO = wine_config.REPO
PROGRAMS = Path(os.environ.get("HOSTILE_PROGRAMS") or REPO / "build" / "win32" / "tests" / "hostile" / "programs")
NOTES = Path(os.environ.get("HOSTILE_NOTES") or REPO / "build" / "hostile" / "notes.txt")

MAX_PATH = 260
# The launcher's exit codes: the message id for a failure with a box, 3 for a target that cannot be made
# current, 2 for an installer that cannot be started; anything else is the installer's own code.
MESSAGE_EXIT_CODES = {100, 101, 102, 103, 104}
EXIT_TARGET_UNUSABLE = 3
EXIT_INSTALLER_NOT_STARTED = 2

_notes_lock = threading.Lock()


def start_notes() -> None:
    NOTES.parent.mkdir(parents=True, exist_ok=True)
    NOTES.write_text("", encoding="utf-8")


def note(scenario: str, text: str) -> None:
    """Writes down an observation that is not a pass or a failure, for the person reading the run."""
    with _notes_lock:
        NOTES.parent.mkdir(parents=True, exist_ok=True)
        with open(NOTES, "a", encoding="utf-8") as notes:
            notes.write(f"{scenario}: {text}\n")


def program(name: str) -> Path:
    path = PROGRAMS / name
    if not path.exists():
        raise AssertionError(f"{path} is not built (build the Windows tree, or set HOSTILE_PROGRAMS)")
    return path



def exit_code_is_documented(code: int | None, installer_codes: set[int]) -> bool:
    return code in MESSAGE_EXIT_CODES | {0, EXIT_TARGET_UNUSABLE, EXIT_INSTALLER_NOT_STARTED} | installer_codes


# ---- Paths of an exact length ------------------------------------------------------------------------------

NAME_PIECE = 150  # well below the 255 bytes a Unix name may have


def directory_of_windows_length(lab: Lab, length: int, name: str) -> Path:
    """Makes lab.path(name)/... so that its Windows name (Z:\\...) is exactly `length` characters."""
    folder = lab.path(name)
    assert len(lab.win(folder)) + 2 <= length, f"the lab's own path is already longer than {length}"
    while len(lab.win(folder)) < length:
        missing = length - len(lab.win(folder)) - 1  # one for the separator
        folder = folder / ("L" * min(missing, NAME_PIECE))
    folder.mkdir(parents=True)
    assert len(lab.win(folder)) == length
    return folder


# ---- A small full disk ---------------------------------------------------------------------------------------

_mounted: set[Path] = set()


@dataclass
class SmallDisk:
    unix: Path
    drive: str  # "T:"

    def win(self, relative: str = "") -> str:
        return self.drive + "\\" + relative.replace("/", "\\")

    def free_bytes(self) -> int:
        stats = os.statvfs(self.unix)
        return stats.f_bavail * stats.f_frsize

    def fill(self) -> None:
        """Takes every free byte, with a file that the launcher never touches."""
        with open(self.unix / "filler.bin", "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\xaa" * 65536)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise


def _unmount(mount_point: Path) -> None:
    for _ in range(20):
        if subprocess.run(["umount", str(mount_point)], capture_output=True).returncode == 0:
            break
        time.sleep(0.25)  # a Wine process that has just been killed may still hold a file open
    else:
        lazy = subprocess.run(["umount", "--lazy", str(mount_point)], capture_output=True, text=True)
        if lazy.returncode != 0:
            raise RuntimeError(f"cannot unmount the small disk at {mount_point}: {lazy.stderr.strip()}")
    _mounted.discard(mount_point)


def unmount_all() -> None:
    for mount_point in list(_mounted):
        _unmount(mount_point)


@contextlib.contextmanager
def small_disk(lab: Lab, size_kib: int, drive: str = "t:"):
    """A tmpfs of `size_kib` KiB owned by the test user, seen by the lab's Wine prefix as drive `drive`.
    Unmounted when the block ends, after the prefix's processes are gone. These are the only checks of a short
    write on a real disk: as root a refused mount fails them, and their skip elsewhere fails under CI."""
    if os.geteuid() != 0:
        pytest.skip("mounting a small tmpfs as a full disk needs root")
    mount_point = lab.path("small-disk")
    mount_point.mkdir()
    options = f"size={size_kib}k,uid={lab.user.uid},gid={lab.user.gid},mode=0755"
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "sps-small-disk", str(mount_point)],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        pytest.fail(f"root cannot mount a tmpfs for the full-disk checks ({mounted.stderr.strip()}); a container "
                    "needs the right to mount (CAP_SYS_ADMIN)")
    _mounted.add(mount_point)
    link = lab.prefix.path / "dosdevices" / drive.lower()
    try:
        os.symlink(mount_point, link)
        os.lchown(link, lab.user.uid, lab.user.gid)
        yield SmallDisk(mount_point, drive.upper())
    finally:
        lab.prefix.kill()
        _unmount(mount_point)


# ---- Wine's record of loaded DLLs ------------------------------------------------------------------------------

LOADDLL_DEBUG = "+pid,+loaddll"
_LOADED = re.compile(r'^([0-9a-f]{4,8}):[0-9a-f]{4,8}:trace:loaddll:\w+ Loaded L"(.*)" at [0-9A-Fa-f]+: (\w+)$')


@dataclass(frozen=True)
class LoadedModule:
    pid: int
    path: str  # the Windows name under which Wine mapped it
    kind: str  # "native" (the file's own code) or "builtin" (Wine's implementation of that name)

    @property
    def folder(self) -> str:
        return str(PureWindowsPath(self.path).parent).lower()

    @property
    def name(self) -> str:
        return PureWindowsPath(self.path).name.lower()


def loaded_modules(log: Path) -> list[LoadedModule]:
    """Every module that `+loaddll` reported in the lab's Wine log, in order."""
    modules = []
    for line in log.read_text(encoding="utf-8", errors="replace").splitlines():
        match = _LOADED.match(line)
        if match:
            path = match.group(2).encode("ascii", "backslashreplace").decode("unicode_escape")
            modules.append(LoadedModule(int(match.group(1), 16), path, match.group(3)))
    return modules
