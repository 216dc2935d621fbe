"""The packer's unit tests as built for Windows (build/win64/packer/tests/packer_tests.exe), run once under
wine64: the same tables as on Linux against the Windows platform layer, XmlLite's manifest parser among it.
They run in a 64-bit prefix of their own, booted for the run, as the ordinary test user."""
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import REPOSITORY
from wine.winelab.machine import ensure_test_user

UNIT_TESTS = Path(os.environ.get("SFXPACK_WINDOWS_UNIT_TESTS",
                                 REPOSITORY / "build" / "win64" / "packer" / "tests" / "packer_tests.exe"))
WINEBOOT_TIMEOUT = 240
RUN_TIMEOUT = 300

# Run once, from the Linux side: the harness that points SFXPACK at sfxpack.exe would run them a second time.
pytestmark = pytest.mark.posix_only(reason="runs the Windows unit tests itself; once per run is enough")


def wine64():
    found = shutil.which("wine64") or "/usr/lib/wine/wine64"
    if not Path(found).exists():
        pytest.fail("wine64 is missing: run scripts/install-deps")
    return found


def test_unit_tests_pass_under_wine64():
    if not UNIT_TESTS.exists():
        pytest.fail(f"{UNIT_TESTS} is missing: run scripts/build first, or point SFXPACK_WINDOWS_UNIT_TESTS at it")
    user = ensure_test_user()
    with tempfile.TemporaryDirectory(prefix="sfxpack-win64-unit-") as folder:
        root = Path(folder)
        # The test user may not reach into the build tree; a copy beside the prefix is theirs.
        program = root / "packer_tests.exe"
        shutil.copy2(UNIT_TESTS, program)
        (root / "home").mkdir()
        user.own(root)
        environment = {
            "HOME": str(root / "home"), "USER": user.name, "LOGNAME": user.name, "PATH": "/usr/bin:/bin",
            "WINEPREFIX": str(root / "prefix"), "WINEARCH": "win64", "WINEDEBUG": "-all",
            # No Mono or Gecko prompt may wait for a network that is not there.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }

        def run(arguments, timeout):
            return subprocess.run(arguments, env=environment, cwd=root, capture_output=True, timeout=timeout,
                                  stdin=subprocess.DEVNULL, **user.popen_options())

        try:
            booted = run([wine64(), "wineboot", "-i"], WINEBOOT_TIMEOUT)
            assert booted.returncode == 0, f"the 64-bit prefix did not boot: {booted.stderr.decode(errors='replace')}"
            result = run([wine64(), str(program), "--gtest_brief=1"], RUN_TIMEOUT)
        finally:
            # Only this prefix's server: nothing else runs in it.
            run(["wineserver", "-k"], 30)
    output = (result.stdout + result.stderr).decode("utf-8", errors="replace").replace("\r\n", "\n")
    ran = re.search(r"\[==========\] (\d+) tests? from \d+ test suites? ran", output)
    assert ran and int(ran.group(1)) > 0, f"packer_tests.exe ran no tests:\n{output}"
    assert result.returncode == 0 and "[  FAILED  ]" not in output, f"unit tests failed under wine64:\n{output}"
