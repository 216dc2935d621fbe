"""The profile's arithmetic: a fault here would print plausible but wrong shares, which no smoke run notices."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import relay_profile as rp  # noqa: E402


def call(function: str, args: str = "") -> bytes:
    return f"0024:Call KERNEL32.{function}({args}) ret=00401455\n".encode()


def ret(function: str) -> bytes:
    return f"0024:Ret  KERNEL32.{function}() retval=00000001 ret=00401455\n".encode()


def test_StampLines_RestartedWrite_IsSkippedAndLaterLinesKeepTheirOwnTimes():
    lines = [call("CreateFileA", '"a"'), ret("CreateFileA")]
    # The first line's write was interrupted and restarted: two writes of its length, the second one counts
    # for nothing, and the return line still gets the time of its own write.
    writes = [(1.0, len(lines[0])), (1.1, len(lines[0])), (1.5, len(lines[1]))]
    stamped, skipped = rp.stamp_lines(lines, writes)
    assert [stamp for stamp, _ in stamped] == [1.0, 1.5]
    assert skipped == 1


def test_StampLines_MissingWrite_IsAnError():
    lines = [call("CreateFileA"), ret("CreateFileA")]
    with pytest.raises(rp.ProfileError):
        rp.stamp_lines(lines, [(1.0, len(lines[0]))])


def test_ProfileOf_SubtractsTheCalibratedTraceCostFromEveryCallAndGap():
    stamped = [
        (0.000, call("IsDBCSLeadByte", "61")), (0.010, ret("IsDBCSLeadByte")),   # 10 ms: the trace alone
        (0.020, call("CreateFileA", '"x"')), (0.130, ret("CreateFileA")),        # 110 ms
        (0.150, call("WriteFile")), (0.190, ret("WriteFile")),                   # 40 ms
    ]
    profile = rp.profile_of(stamped)
    assert profile.overhead_per_call == pytest.approx(0.010)
    assert profile.corrected("CreateFileA") == pytest.approx(0.100)
    assert profile.corrected("WriteFile") == pytest.approx(0.030)
    categories = profile.by_category()
    # span 190 ms, calls 160 ms, three calls' trace cost 30 ms: nothing is left for the launcher's own code
    assert categories["launcher's own code between calls"][1] == pytest.approx(0.0, abs=1e-9)
    assert categories["file creation"] == (1, pytest.approx(0.100))
    assert profile.corrected_total == pytest.approx(0.130)


def test_ProfileOf_UntracedFunctionsAndUnmatchedReturnsAreLeftOut():
    stamped = [
        (0.0, b"0024:Call user32.PeekMessageA(0060fe50,00000000) ret=00401700\n"),
        (0.1, ret("CloseHandle")),                      # its entry fell before the trace began
        (0.2, call("CloseHandle", "18")), (0.3, ret("CloseHandle")),
    ]
    profile = rp.profile_of(stamped)
    assert list(profile.functions) == ["CloseHandle"]
    assert profile.functions["CloseHandle"].calls == 1
    assert profile.span == pytest.approx(0.1)


def test_LauncherThread_IsTheThreadThatCreatedFiles():
    log = b"".join([b"0030:Call KERNEL32.CreateFileW(...)\n", call("CreateFileA"), ret("CreateFileA"),
                    b"0030:Ret  KERNEL32.CreateFileW() retval=1\n"])
    assert rp.launcher_thread(rp.thread_lines(log)) == b"0024"


def test_StderrWrites_KeepsOnlyThe32BitWritesToStandardError():
    script = [
        "  8218  2439.688710: NR 4 (2, ff951124, 40, f7f7dff4, ff951124, ff9510a8)",
        "  8218  2439.688841: NR 4 (6, ff9510d0, 40, f7f7dff4, ff9510d0, ff951088)",   # a server request
        "  8219  2439.688900: NR 1 (2, 7ffd0000, 10, 0, 0, 0)",                        # a 64-bit write
    ]
    assert rp.stderr_writes(script) == {"8218": [(2439.688710, 0x40)]}
