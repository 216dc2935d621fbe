"""The environment for a tool whose output a test reads: readelf, objdump, dpkg, make, man and the rest speak
the caller's language (under LC_ALL=ja_JP.UTF-8, readelf's "Flags:" is "フラグ:"), and a test must not
depend on who started it. C.UTF-8 has no translations and keeps names that are not ASCII intact."""
from __future__ import annotations

import os

UNTRANSLATED = "C.UTF-8"


def untranslated(environment: dict | None = None, **changes: str) -> dict:
    """`environment` (by default this process's) with `changes`, for a child whose words are read: no
    translation, whatever language the caller chose."""
    child = {**(os.environ if environment is None else environment), **changes}
    child.pop("LANGUAGE", None)  # gettext's list of languages, which outranks LANG
    child["LC_ALL"] = UNTRANSLATED
    return child
