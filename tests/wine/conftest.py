"""The Wine suite: the real launcher.exe under Wine on a virtual screen. Scenarios start side by side as
soon as the session is collected (see winelab/scheduler.py); each test waits for its own."""
from .winelab.scheduler import keys_of, runner


def pytest_collection_finish(session):
    if session.config.option.collectonly:
        return
    keys = [key for item in session.items for key in keys_of(item)]
    if keys:
        runner.start(keys)


def pytest_sessionfinish(session):
    runner.shutdown()
