"""The hostile suite runs on the Wine suite's harness: its scenarios start side by side as soon as the
session is collected, each in its own clone of one booted prefix (see tests/wine/winelab/scheduler.py)."""
from wine.winelab.scheduler import keys_of, runner

from . import harness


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
