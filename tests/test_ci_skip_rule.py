"""The rule of the repository's conftest.py, in a session of its own: under CI a skip fails unless the test
is marked as allowed to skip there; elsewhere a skip stays a skip, and its reason is shown."""
from pathlib import Path

import pytest

pytest_plugins = ["pytester"]

RULE = Path(__file__).resolve().parents[1] / "conftest.py"

TESTS = """
import pytest

def test_runs():
    pass

def test_skips():
    pytest.skip("no tmpfs here")

@pytest.fixture
def missing_tool():
    pytest.skip("no such tool")

def test_skips_in_its_fixture(missing_tool):
    pass

@pytest.mark.allowed_to_skip_in_ci(reason="needs a display CI does not have")
def test_may_skip_under_ci():
    pytest.skip("no display")

@pytest.mark.xfail(reason="known")
def test_expected_to_fail():
    assert False
"""


@pytest.fixture
def session(pytester, monkeypatch):
    pytester.makeconftest(RULE.read_text())
    pytester.makepyfile(test_rule=TESTS)
    monkeypatch.delenv("CI", raising=False)
    return pytester


def test_under_ci_only_a_marked_skip_is_a_skip(session, monkeypatch):
    monkeypatch.setenv("CI", "true")
    result = session.runpytest_subprocess("-rs")
    result.assert_outcomes(passed=1, failed=1, errors=1, skipped=1, xfailed=1)
    result.stdout.fnmatch_lines(["*ERROR at setup of test_skips_in_its_fixture*",
                                 "skipped under CI, where every test must run (Skipped: no such tool)*",
                                 "*test_skips*", "skipped under CI, where every test must run (Skipped: no tmpfs here)*",
                                 "SKIPPED*no display"])


@pytest.mark.parametrize("ci", [None, "false"])
def test_elsewhere_a_skip_is_a_skip_with_its_reason_shown(session, monkeypatch, ci):
    if ci is not None:
        monkeypatch.setenv("CI", ci)
    result = session.runpytest_subprocess("-rs")
    result.assert_outcomes(passed=1, skipped=3, xfailed=1)
    result.stdout.fnmatch_lines(["SKIPPED*no tmpfs here"])


def test_under_ci_a_module_skipped_as_a_whole_fails(session, monkeypatch):
    session.makepyfile(test_whole="import pytest\npytest.skip('not here', allow_module_level=True)\n")
    monkeypatch.setenv("CI", "true")
    result = session.runpytest_subprocess("test_whole.py")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*skipped as a whole under CI*not here*"])


def test_allowing_a_skip_without_a_reason_is_refused(session):
    session.makepyfile(test_bare="import pytest\n@pytest.mark.allowed_to_skip_in_ci\ndef test_x():\n    pass\n")
    result = session.runpytest_subprocess("test_bare.py")
    assert result.ret == pytest.ExitCode.USAGE_ERROR
    result.stderr.fnmatch_lines(["*allowed_to_skip_in_ci needs a reason*"])
