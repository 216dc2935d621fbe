"""The two builds' code-page conversions, measured: glibc's iconv against Windows' tables under wine64.

The slow parts are booting a 64-bit prefix (about 20 s) and the regeneration of the refusal table (every
Unicode scalar value and every byte sequence in every accepted code page, on both systems, about 15 s).
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_refusal_table as tables  # noqa: E402

TOOLS = ["g++", "x86_64-w64-mingw32-g++", tables.WINE64]
pytestmark = pytest.mark.skipif(any(shutil.which(tool) is None for tool in TOOLS),
                                reason="needs g++, g++-mingw-w64-x86-64 and wine64 (scripts/install-deps)")

# (case as conversion_cases takes it, the answer both systems must give, or each its own)
EDGE_CASES = [
    ("932:to-cp:E697A5E69CAC", "93FA967B"),        # 日本
    ("932:to-cp:", ""),                             # nothing converts to nothing
    ("932:to-cp:E29C93", "refused"),                # U+2713 is not in 932: no default character
    ("932:to-cp:C2A5", {"iconv": "5C", "Windows": "refused"}),  # YEN SIGN: no best fit on Windows; iconv's
                                                    # backslash is caught by CodePage's round trip
    ("932:to-cp:41E697", "incomplete"),             # UTF-8 cut inside a character
    ("932:to-cp:41FF42", "refused"),                # not UTF-8 at all
    ("932:to-utf8:93FA", "E697A5"),
    ("932:to-utf8:93", "incomplete"),               # a lead byte alone: the lead-byte table is built on this
    ("932:to-utf8:4193", "incomplete"),             # the same behind a good character
    ("932:to-utf8:8120", "refused"),                # a lead byte with a trail that cannot follow it
    ("932:to-utf8:FD93", "refused"),                # a byte that begins nothing, before a cut character
    ("932:to-utf8:41", "41"),
    ("1252:to-cp:E282AC", "80"),                    # the euro sign
    ("1252:to-utf8:E9", "C3A9"),
    ("936:to-utf8:B0A1", "E5958A"),                 # 啊
    ("949:to-utf8:B0A1", "EAB080"),                 # 가
    ("950:to-utf8:A440", "E4B880"),                 # 一
    ("65001:to-cp:41", "unknown"),                  # UTF-8 is not a code page of one or two bytes a character
    ("1200:to-utf8:4100", "unknown"),               # nor UTF-16
    ("0:to-cp:41", "unknown"),                      # CP_ACP: this machine's choice, not a number
    ("4242:to-cp:41", "unknown"),
]


@pytest.fixture(scope="module")
def wine():
    with tables.wine_prefix() as environment:
        yield environment


@pytest.fixture(scope="module")
def case_programs():
    with tempfile.TemporaryDirectory(prefix="conversion-cases-") as folder:
        yield tables.build_for_both(Path(folder), "conversion_cases", ["tests/code_pages/conversion_cases.cpp"])


@pytest.mark.parametrize("system", ["iconv", "Windows"])
def test_both_conversions_answer_the_edge_cases_alike(case_programs, wine, system):
    linux, windows = case_programs
    command = [str(linux)] if system == "iconv" else [tables.WINE64, str(windows)]
    environment = None if system == "iconv" else wine
    result = subprocess.run([*command, *(case for case, _ in EDGE_CASES)], env=environment, capture_output=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    answers = result.stdout.decode("ascii").replace("\r", "").splitlines()
    expectations = [expected[system] if isinstance(expected, dict) else expected for _, expected in EDGE_CASES]
    wrong = [f"{case}: {answer!r}, expected {expected!r}"
             for (case, _), expected, answer in zip(EDGE_CASES, expectations, answers) if answer != expected]
    assert len(answers) == len(EDGE_CASES) and not wrong, f"{system}:\n" + "\n".join(wrong)


def test_committed_refusal_table_is_what_glibc_and_wine_do_now(wine):
    # Fails after an update of glibc or Wine that changes a conversion: run make_refusal_table.py and commit.
    generated = tables.generate(wine)
    stale = [str(path.relative_to(tables.REPOSITORY)) for path, text in generated.items()
             if path.read_text(encoding="utf-8") != text]
    assert not stale, f"{', '.join(stale)} no longer match: run tests/code_pages/make_refusal_table.py"
