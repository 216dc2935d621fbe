"""scripts/demo-wine as a first-time user reads it in a log file: the lines in the order they were printed,
each header before what it introduces, and setup.exe's command line as Windows gave it to the program."""
import os
import subprocess
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]


def test_demo_logged_to_a_file_reads_in_order_and_shows_the_command_line_as_given(tmp_path):
    log = tmp_path / "demo.log"
    # As a user's shell starts it: no PYTHONUNBUFFERED inherited from whoever runs the tests.
    environment = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    with open(log, "wb") as output:
        finished = subprocess.run([str(REPOSITORY / "scripts" / "demo-wine")], stdout=output,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=900,
                                  env=dict(environment, WINE_JOBS="1"))
    lines = log.read_text(encoding="utf-8", errors="replace").splitlines()
    assert finished.returncode == 0, "\n".join(lines)
    packed = next((i for i, line in enumerate(lines) if line.startswith("== packed examples/hello")), None)
    assert packed is not None, f"no header of the listing in:\n{log.read_text()}"
    # sfxpack list's lines: size, attributes, time, name.
    listed = [i for i, line in enumerate(lines) if line.endswith("readme.txt") and " ---A " in line]
    assert listed and min(listed) > packed, f"the listing comes before its header:\n{log.read_text()}"
    ran = [line for line in lines if line.startswith("== setup.exe ran in")]
    assert ran and ran[0].endswith(r" with the command line .\setup.exe"), ran
