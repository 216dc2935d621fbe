"""Where the Wine suites put their prefixes: below $TMPDIR, as every other temporary file of the tests, and
never in a folder that the test user who runs Wine may not enter, nor anywhere else than TMPDIR asks."""
import os
import re
import shutil
import tempfile
from pathlib import Path

import pytest

from .winelab.machine import MachineError, ensure_test_user, make_work_root


@pytest.fixture
def tmpdir_of(monkeypatch):
    def set_to(folder):
        monkeypatch.setenv("TMPDIR", str(folder))
        monkeypatch.setattr(tempfile, "tempdir", None)  # tempfile reads TMPDIR once and keeps what it found
    return set_to


def test_wine_s_work_goes_below_tmpdir_also_with_japanese_and_a_blank(tmpdir_of):
    # Not below pytest's tmp_path, which only its owner may enter.
    outer = Path(tempfile.mkdtemp(prefix="作業 tmp-"))
    try:
        outer.chmod(0o755)
        tmpdir_of(outer)
        root = make_work_root(ensure_test_user())
        assert root.parent == outer.resolve(), f"the work folder {root} is not below TMPDIR={outer}"
        assert root.stat().st_mode & 0o777 == 0o755
    finally:
        shutil.rmtree(outer)


@pytest.mark.allowed_to_skip_in_ci(reason="only a suite run as root hands Wine to another user")
def test_a_tmpdir_the_test_user_may_not_enter_is_refused_naming_the_folder(tmp_path, tmpdir_of):
    if os.geteuid() != 0:
        pytest.skip("run as an ordinary user, the suite runs Wine as that user, who may enter its own TMPDIR")
    home = tmp_path / "home"
    (home / "tmp").mkdir(parents=True)
    home.chmod(0o700)
    tmpdir_of(home / "tmp")
    with pytest.raises(MachineError, match=f"may not pass through {home}"):
        make_work_root(ensure_test_user())
    assert list((home / "tmp").iterdir()) == [], "a refused TMPDIR got a work folder anyway"


def test_a_tmpdir_that_is_no_folder_is_refused_not_replaced_by_tmp(tmpdir_of):
    # Measured: a stray file under TMPDIR's name made tempfile fall back to /tmp, and the suite passed there.
    outer = Path(tempfile.mkdtemp(prefix="作業-"))
    try:
        stray = outer / "作業"
        stray.write_bytes(b"")
        tmpdir_of(stray)
        with pytest.raises(MachineError, match=re.escape(f"{stray}: TMPDIR is not a folder")):
            make_work_root(ensure_test_user())
    finally:
        shutil.rmtree(outer)
