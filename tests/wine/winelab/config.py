"""Where the suite finds what it runs, and how it runs. Everything can be overridden from the environment,
so that scripts/test (and a person debugging one scenario) can point it elsewhere."""
import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]


def _path(variable: str, default: Path) -> Path:
    value = os.environ.get(variable)
    return Path(value).resolve() if value else default


LAUNCHER_EXE = _path("LAUNCHER_EXE", REPO / "build" / "launcher.exe")
SFXPACK = _path("SFXPACK", REPO / "build" / "sfxpack")
# Set explicitly (as scripts/test does), a missing packer is an error; left at its default, the scenarios
# that need bundles are skipped with a reason.
SFXPACK_REQUIRED = "SFXPACK" in os.environ
# scripts/build builds the Windows tree in build/win32; the helper programs land beside their sources' path.
WINE_PROGRAMS = _path("WINE_PROGRAMS", REPO / "build" / "win32" / "tests" / "wine" / "programs")
SCREENSHOTS = _path("WINE_SCREENSHOTS", REPO / "build" / "screenshots")

TEST_USER = os.environ.get("WINE_TEST_USER", "spstest")
JOBS = int(os.environ.get("WINE_JOBS", "0")) or max(2, min(8, os.cpu_count() or 2))
# Keeps the whole tree of prefixes, jobs and logs after the run, for a person to look into.
KEEP = os.environ.get("WINE_KEEP", "") not in ("", "0")

SCREEN_WIDTH = 1024
SCREEN_HEIGHT = 768
LOCALE = "ja_JP.UTF-8"

# Bounds that turn a hang into a failure: one Wine command, the prefix's first boot, a whole scenario.
WINE_COMMAND_TIMEOUT = 60
WINEBOOT_TIMEOUT = 240
SCENARIO_TIMEOUT = 300
