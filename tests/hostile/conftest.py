"""The hostile suite runs on the Wine suite's harness: its scenarios start side by side as soon as the
session is collected, each in its own clone of one booted prefix (see tests/wine/winelab/scheduler.py)."""
import sys
from pathlib import Path

# The Wine suite's package lives beside this one; run alone, this suite must still find it.
TESTS = str(Path(__file__).resolve().parents[1])
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)

from wine.winelab.scheduler import keys_of, runner  # noqa: E402

from . import harness  # noqa: E402


def pytest_collection_finish(session):
    if session.config.option.collectonly:
        return
    harness.start_notes()
    keys = [key for item in session.items for key in keys_of(item)]
    if keys:
        runner.start(keys)


def pytest_sessionfinish(session):
    runner.shutdown()
    harness.unmount_all()  # only after an interruption is anything still mounted
