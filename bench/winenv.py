"""One Wine prefix and one virtual screen for a whole benchmark run.

All Windows programs of a run (our bundles and the NSIS ones) share this prefix and a persistent wineserver,
so that no timing pays for starting the server or for a first-run prefix update.
"""
from __future__ import annotations

import locale
import os
import shlex
import shutil
import subprocess
import time
from pathlib import Path

WINE_TIMEOUT = 900  # seconds for any one Windows program; a hung one must fail the step, not the whole run
# The drive through which Windows programs reach the scratch folder: its paths then hold no blank and no
# character outside the ANSI code page, wherever the checkout is, so a target passed as the launcher's whole
# command tail reaches it exactly as written, and NSIS's /D= (which must come unquoted) takes it too.
SCRATCH_DRIVE = "S:"


class BenchError(RuntimeError):
    """A step that did not work: the run stops and says which."""


def _japanese_locale() -> str:
    # The bundles are made for code page 932 by default, so run them where that is the ANSI code page.
    try:
        output = subprocess.run(["locale", "-a"], capture_output=True, text=True, check=True,
                                env=dict(os.environ, LC_ALL="C.UTF-8")).stdout
    except (OSError, subprocess.CalledProcessError):
        return "C.UTF-8"
    names = {line.strip().lower().replace("utf8", "utf-8") for line in output.splitlines()}
    return "ja_JP.UTF-8" if "ja_jp.utf-8" in names else "C.UTF-8"


def dos_path(path: Path) -> str:
    """The path as a Windows program under Wine sees it, through the Z: drive that maps '/'."""
    return "Z:" + str(path.resolve()).replace("/", "\\")


def _name_and_environment(pid: str) -> tuple[str, bytes]:
    """A process's name and environment from /proc ('' and b'' once it is gone)."""
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip(), Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return "", b""


class WineSession:
    def __init__(self, scratch: Path, log):
        self.prefix = scratch / "wineprefix"
        self.log = log
        self._xvfb: subprocess.Popen | None = None
        self._xvfb_log = scratch / "xvfb.log"
        self.env: dict[str, str] = {}
        self.scratch = scratch.resolve()
        self._server: int | None = None

    def __enter__(self) -> "WineSession":
        for tool in ("wine", "wineserver", "wineboot", "Xvfb"):
            if shutil.which(tool) is None:
                raise BenchError(f"{tool} is not installed (scripts/install-deps all installs it)")
        # Python calls __exit__ only once __enter__ has returned: a start that fails half way must end the
        # screen and the persistent wineserver itself.
        try:
            display = self._start_screen()
            lang = _japanese_locale()
            self.env = dict(os.environ,
                            DISPLAY=display, WINEPREFIX=str(self.prefix), WINEARCH="win32",
                            WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all",
                            LANG=lang, LC_ALL=lang)
            self._create_prefix()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc) -> None:
        if self.env:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, check=False)
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()

    def _start_screen(self) -> str:
        read_end, write_end = os.pipe()
        with open(self._xvfb_log, "wb") as log:
            self._xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise BenchError(f"Xvfb did not start (see {self._xvfb_log})")
        return f":{number}"

    def _create_prefix(self) -> None:
        # A fresh prefix every run: nothing left over from an earlier run or another Wine version.
        if self.prefix.exists():
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, check=False)
            shutil.rmtree(self.prefix)
        started = time.monotonic()
        if self.run(["wineboot", "-i"], timeout=300, what="creating the Wine prefix") != 0:
            raise BenchError(f"wineboot could not create the prefix {self.prefix}")
        (self.prefix / "dosdevices" / SCRATCH_DRIVE.lower()).symlink_to(self.scratch)
        # Xvfb has no window manager, and Wine's X11 driver would wait 2 s for one each time a managed window
        # (the launcher's progress window) is hidden; on a desktop the manager answers at once.
        if self.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                     "/d", "N", "/f"], timeout=120, what="configuring the X11 driver") != 0:
            raise BenchError("could not tell Wine's X11 driver that no window manager runs")
        self.run(["wineserver", "-w"], timeout=300, what="waiting for the new prefix to be written")
        # The persistent server stays up between programs, as it would on a desktop that runs Wine anyway.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60, check=True)
        self.log(f"Wine prefix {self.prefix} ready in {time.monotonic() - started:.1f} s")

    def run(self, argv: list[str], timeout: float = WINE_TIMEOUT, what: str = "", env_extra=None,
            stderr_path: Path | None = None, with_stdout: bool = False) -> int:
        """Runs a Windows program (or a Wine tool) to its end and returns its exit status. `stderr_path`
        keeps what it says (with `with_stdout`, also Wine's own start-up messages, which go to stdout)."""
        env = dict(self.env, **(env_extra or {}))
        stderr = open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL
        stdout = stderr if with_stdout else subprocess.DEVNULL
        try:
            return subprocess.run(argv, env=env, timeout=timeout, stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=stderr).returncode
        except subprocess.TimeoutExpired:
            self.kill_programs()
            raise BenchError(f"{what or argv[0]}: still running after {timeout:.0f} s, stopped")
        finally:
            if stderr_path:
                stderr.close()

    def dos(self, path: Path) -> str:
        """A path under the scratch folder as Windows programs reach it, through the scratch drive."""
        relative = path.resolve().relative_to(self.scratch).as_posix()
        return SCRATCH_DRIVE + "\\" + ("" if relative == "." else relative.replace("/", "\\"))

    def server_pid(self) -> int | None:
        """The pid of this prefix's persistent wineserver, found in /proc by its environment."""
        wanted = b"WINEPREFIX=" + os.fsencode(self.prefix)
        if self._server and _name_and_environment(str(self._server))[0].startswith("wineserver"):
            return self._server
        self._server = None
        for pid in filter(str.isdigit, os.listdir("/proc")):
            name, environment = _name_and_environment(pid)
            # Debian names the binary wineserver32 or wineserver64
            if name.startswith("wineserver") and wanted in environment.split(b"\0"):
                self._server = int(pid)
                break
        return self._server

    def kill_programs(self) -> None:
        """Ends every Windows program of this prefix (a hung message box, for instance) and restarts the server."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, check=False)
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60, check=False)

    def command(self, argv: list[str], timeout: float = WINE_TIMEOUT) -> str:
        """A shell command line that runs a Windows program with a time-out, for the rounds of timing.py."""
        return shlex.join(["timeout", "-k", "10", str(int(timeout)), "wine", *argv])
