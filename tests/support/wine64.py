"""A 64-bit Wine prefix for console programs such as the Windows build of sfxpack: booted once, kept warm by a
persistent wineserver (each program then starts in a fraction of a second), and owned, with its work folder,
by the ordinary test user that runs every Wine process (Wine run as root may open read-only files for
writing). The launcher's suite boots 32-bit prefixes of its own; this one shares only their machinery."""
from __future__ import annotations

import contextlib
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

from wine.winelab import config, machine

WINE64 = Path("/usr/lib/wine/wine64")


@dataclass
class ConsolePrefix:
    prefix: machine.WinePrefix
    user: machine.TestUser
    root: Path  # the work folder, the user's: the prefix, its home, and room for what a caller puts there

    def environment(self) -> dict:
        return self.prefix.environment()

    def run(self, arguments: list, environment: dict | None = None, timeout: float = 600) -> subprocess.CompletedProcess:
        """Runs a Windows program (its path first) with wine64 as the test user; output captured. It starts in
        the work folder, which the user may enter wherever the caller's own folder is: Wine started in a
        folder it cannot open falls back to C:\\windows, and a path such as /tmp/x then means C:\\tmp\\x."""
        return subprocess.run([str(WINE64), *map(str, arguments)], env={**self.environment(), **(environment or {})},
                              capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL, cwd=self.root,
                              **self.user.popen_options())


@contextlib.contextmanager
def console_prefix():
    if not WINE64.exists():
        raise machine.MachineError(f"{WINE64}: missing; run scripts/install-deps")
    user = machine.ensure_test_user()
    root = machine.make_work_root(user)
    (root / "home").mkdir()
    user.own(root)
    log = root / "wine.log"
    prefix = None
    try:
        prefix = machine.boot_base_prefix(root / "prefix", user, None, root / "home", log, arch="win64")
        if prefix.run(["wineserver", "-p"], what="wineserver -p") != 0:
            raise machine.MachineError(f"the persistent wineserver did not start; see {log}")
        # The first program starts Wine's services, which keep the standard handles they inherit open for as
        # long as the server runs: they get the log here, not the pipes of a caller that waits for their end.
        if prefix.run([str(WINE64), "cmd", "/c", "exit"], what="the first program of the prefix") != 0:
            raise machine.MachineError(f"the prefix cannot run a program; see {log}")
        yield ConsolePrefix(prefix, user, root)
    finally:
        if prefix is not None:
            prefix.kill()
        if config.KEEP:
            print(f"kept the 64-bit Wine prefix and its work folder {root}", file=sys.stderr)
        else:
            shutil.rmtree(root, ignore_errors=True)
