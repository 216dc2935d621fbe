"""The environment the tests give a tool whose output they read: untranslated whatever language the caller
chose, by each of the variables that choose one."""
import subprocess
import sys
from pathlib import Path

import pytest

from support.untranslated import untranslated

REPOSITORY = Path(__file__).resolve().parents[2]
JAPANESE = "ja_JP.UTF-8"


@pytest.mark.parametrize("caller", [
    {"LANG": JAPANESE, "LC_ALL": JAPANESE},
    {"LC_MESSAGES": JAPANESE},
    # gettext takes LANGUAGE over the locale unless that is plain C, and C.UTF-8 is not.
    {"LANGUAGE": "ja", "LANG": JAPANESE},
], ids=["LC_ALL", "LC_MESSAGES", "LANGUAGE"])
def test_a_tool_s_words_are_untranslated_whatever_the_caller_chose(caller):
    japanese = subprocess.run(["readelf", "--dynamic", sys.executable], capture_output=True, text=True,
                              env={"PATH": "/usr/bin:/bin", **caller})
    assert "Shared library:" not in japanese.stdout, "readelf speaks English here: this case proves nothing"
    read = subprocess.run(["readelf", "--dynamic", sys.executable], capture_output=True, text=True,
                          env=untranslated({"PATH": "/usr/bin:/bin", **caller}))
    assert "Shared library:" in read.stdout, f"readelf's output is translated:\n{read.stdout}"


def test_changes_are_kept_and_the_caller_s_environment_is_left_alone():
    caller = {"PATH": "/usr/bin", "LANGUAGE": "ja", "LC_ALL": JAPANESE}
    child = untranslated(caller, MANWIDTH="80")
    assert child == {"PATH": "/usr/bin", "LC_ALL": "C.UTF-8", "MANWIDTH": "80"}
    assert caller == {"PATH": "/usr/bin", "LANGUAGE": "ja", "LC_ALL": JAPANESE}
