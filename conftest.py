"""A rule for every pytest suite here: under CI (the CI variable set) a skipped test is a failure, since a
check that quietly does not run there guards nothing. A test that may rightly skip under CI says so, and why:

    @pytest.mark.allowed_to_skip_in_ci(reason="...")
"""
import os

import pytest

ALLOWED = "allowed_to_skip_in_ci"


def under_ci():
    return os.environ.get("CI", "") not in ("", "0", "false")


def pytest_configure(config):
    config.addinivalue_line("markers", f"{ALLOWED}(reason): the test may skip under CI, for the reason given; "
                                       "any other skip under CI is a failure")


def pytest_collection_modifyitems(items):
    for item in items:
        marker = item.get_closest_marker(ALLOWED)
        if marker is not None and not str(marker.kwargs.get("reason", marker.args[0] if marker.args else "")).strip():
            raise pytest.UsageError(f"{item.nodeid}: {ALLOWED} needs a reason")


def skip_message(report):
    longrepr = report.longrepr
    return longrepr[2] if isinstance(longrepr, tuple) and len(longrepr) == 3 else str(longrepr)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    if not report.skipped or hasattr(report, "wasxfail") or not under_ci():
        return
    if item.get_closest_marker(ALLOWED) is None:
        report.outcome = "failed"
        report.longrepr = (f"skipped under CI, where every test must run ({skip_message(report)}); a test that may "
                           f"skip there is marked {ALLOWED}(reason=...)")


@pytest.hookimpl(hookwrapper=True)
def pytest_make_collect_report(collector):
    report = (yield).get_result()
    if report.skipped and under_ci():
        report.outcome = "failed"
        report.longrepr = f"{collector.nodeid}: skipped as a whole under CI, where every test must run " \
                          f"({skip_message(report)})"
