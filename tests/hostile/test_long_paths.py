"""Paths at the MAX_PATH boundary. A temporary directory (handed to the launcher in the starter's
environment block) that leaves no room for SPSnnn and the removal's "\\*.*" is refused with message 103
before anything is made; one with room runs and cleans up. A target directory so deep that entries' full
names pass MAX_PATH must not crash the launcher, whatever Wine makes of such names."""
import subprocess

from wine.winelab import config, expect
from wine.winelab.lab import tree
from wine.winelab.scheduler import scenario

from . import harness

INSTALLER_EXIT_CODE = 0x51
PAYLOAD = {"readme.txt": b"read me\r\n", "docs/guide.txt": b"guide\r\n"}
CONTROL = [f"exit {INSTALLER_EXIT_CODE}"]
# GetTempPathA adds the backslash; then come "SPSnnn" and "\*.*" and the terminator.
WORK_NAME = len("SPS000")
SEARCH_SUFFIX = len("\\*.*")
LONGEST_ACCEPTED_TEMP = harness.MAX_PATH - 1 - SEARCH_SUFFIX - WORK_NAME - 1  # 248 characters before the backslash


def _temp_environment(lab, temp):
    return {"TMP": lab.win(temp), "TEMP": lab.win(temp)}


# Lengths of the temporary directory's name, without the backslash that GetTempPathA adds.
REFUSED = {
    "one character too long for SPSnnn and \\*.*": LONGEST_ACCEPTED_TEMP + 1,
    "the longest name GetTempPathA still returns": harness.MAX_PATH - 2,
}


@scenario(cases=REFUSED)
def test_TempWithoutRoomForWorkDirectoryAndSearchPattern_Message103_NothingCreated(lab, case):
    temp = harness.directory_of_windows_length(lab, case, "temp")
    start = lab.path("start")
    start.mkdir()
    bundle = lab.bundle(lab.payload(PAYLOAD, control=CONTROL))
    run = lab.run(lab.launch(bundle, env=_temp_environment(lab, temp), cwd=start))

    box = expect.single_message_box(run, 103)
    expect.progress_window_up_at(run, box.tick)
    assert run.exit_code == 103, f"exit code {run.exit_code}"
    expect.installer_never_ran(run)
    assert tree(temp) == [], f"created in the temporary directory: {tree(temp)}"
    assert tree(start) == [], f"created in the starting directory: {tree(start)}"
    expect.work_directories_gone(lab)


def _longest_name(payload, control):
    names = [name.replace("/", "\\") for name in payload] + ["setup.exe"] + (["control.txt"] if control else [])
    return max(len(name) for name in names)


@scenario
def test_TempJustShortOfTheLimitForItsFiles_RunsAndRemovesWorkDirectory(lab):
    # The longest temporary directory under which every file of the bundle still has a full name inside
    # MAX_PATH: here the launcher must work as anywhere else.
    longest = _longest_name(PAYLOAD, CONTROL)
    length = harness.MAX_PATH - 1 - longest - 1 - WORK_NAME - 1
    temp = harness.directory_of_windows_length(lab, length, "temp")
    bundle = lab.bundle(lab.payload(PAYLOAD, control=CONTROL))
    run = lab.run(lab.launch(bundle, env=_temp_environment(lab, temp)))

    assert run.setup is not None, f"setup.exe did not run (exit code {run.exit_code})"
    assert run.setup.cwd_text().lower() == (lab.win(temp) + "\\SPS000").lower(), f"ran in {run.setup.cwd_text()}"
    assert run.setup.file_names() == {"readme.txt", "docs\\guide.txt", "setup.exe", "control.txt"}
    assert run.exit_code == INSTALLER_EXIT_CODE, f"exit code {run.exit_code}"
    expect.no_message_box(run)
    assert tree(temp) == [], f"left in the temporary directory: {tree(temp)}"


@scenario
def test_LongestTempTheLauncherAccepts_LeavesNothingBehind(lab):
    # Room for SPSnnn and "\*.*", but not for the bundle's file names under it. Windows refuses to create
    # files whose full names pass MAX_PATH, so there the run ends with message 101 and an empty work
    # directory that is removed. Wine does not enforce the limit for names relative to the current
    # directory; whatever it lets the launcher write must still be removed at the end.
    temp = harness.directory_of_windows_length(lab, LONGEST_ACCEPTED_TEMP, "temp")
    start = lab.path("start")
    start.mkdir()
    bundle = lab.bundle(lab.payload(PAYLOAD, control=CONTROL))
    run = lab.run(lab.launch(bundle, env=_temp_environment(lab, temp), cwd=start))

    left = tree(temp)
    harness.note("long paths, longest accepted TMP", f"exit code {run.exit_code}, installer ran: "
                 f"{run.setup is not None}, boxes {[b.text for b in run.windows.boxes]}, left {left}")
    assert harness.exit_code_is_documented(run.exit_code, {INSTALLER_EXIT_CODE}), f"exit code {run.exit_code:#x}"
    assert left == [], f"left in the temporary directory: {left}"
    assert tree(start) == []


@scenario
def test_TempLongerThanTheSystemAccepts_RunsInTheStartingDirectoryAndCleansUp(lab):
    # GetTempPathA fails for a TMP of MAX_PATH - 1 characters or more; the launcher then takes the empty
    # temporary path for the current directory.
    temp = harness.directory_of_windows_length(lab, 300, "temp")
    start = lab.path("start")
    start.mkdir()
    bundle = lab.bundle(lab.payload(PAYLOAD, control=CONTROL))
    run = lab.run(lab.launch(bundle, env=_temp_environment(lab, temp), cwd=start))

    where = run.setup.cwd_text() if run.setup else None
    harness.note("long paths, TMP of 300 characters", f"exit code {run.exit_code}, installer ran in {where}")
    assert harness.exit_code_is_documented(run.exit_code, {INSTALLER_EXIT_CODE}), f"exit code {run.exit_code:#x}"
    assert tree(start) == [] and tree(temp) == [], \
        f"left behind: {tree(start)} in the starting directory, {tree(temp)} in TMP"
    expect.work_directories_gone(lab)


@scenario
def test_TargetSoDeepThatEntriesPassMaxPath_NoCrashAndOnlyDocumentedOutcomes(lab):
    target = harness.directory_of_windows_length(lab, 240, "target")
    deep_name = "deep\\" + "d" * 60 + "\\" + "e" * 60 + "\\file.txt"  # 240 + 1 + 133 characters in all
    payload = {"a.txt": b"fits", deep_name.replace("\\", "/"): b"beyond MAX_PATH", "zz.txt": b"after"}
    bundle = lab.bundle(lab.payload(payload, setup=False))
    run = lab.run(lab.launch(bundle, tail=lab.win(target)))

    written = tree(target)
    harness.note("long paths, deep target", f"exit code {run.exit_code}, boxes {[b.text for b in run.windows.boxes]}, "
                 f"written {written}")
    assert run.exit_code in (0, 102), f"exit code {run.exit_code:#x}: neither success nor message 102"
    assert (target / "a.txt").read_bytes() == b"fits", "the entry with a short full name was not written"
    if run.exit_code == 102:
        expect.single_message_box(run, 102)
        assert not (target / "zz.txt").exists(), "an entry after the failure was written"
    else:
        expect.no_message_box(run)
        for name, data in payload.items():
            assert (target / name).read_bytes() == data, f"{name} was reported written but is not"


# sfxpack's room rule against the launcher itself: below a %TEMP% of the length sfxpack is told (closing
# backslash included; longer than its default of 69, which the lab's own folders already pass), a name
# exactly as long as sfxpack allows unpacks and setup.exe runs; one byte longer, which sfxpack refuses and is
# then told not to check, ends with message 101.
PACKER_TEMP_LENGTH = 150
ROOM_CASES = {
    "a name exactly as long as sfxpack allows": (252 - PACKER_TEMP_LENGTH, True),
    "a name one byte longer, packed without the check": (252 - PACKER_TEMP_LENGTH + 1, False),
}


def _relative_name(length):
    """A short folder and a long file name, `length` bytes in all: the file name is what reaches the limit."""
    return "d" * 20 + "/" + "x" * (length - 21)


def _pack(payload, bundle, *options):
    return subprocess.run([str(config.SFXPACK), "create", "--stub", str(config.LAUNCHER_EXE), *options,
                           "-o", str(bundle), str(payload)], capture_output=True, text=True, timeout=120)


@scenario(cases=ROOM_CASES)
def test_NameRoomSfxpackAllows_IsTheRoomTheLauncherHasBelowTemp(lab, case):
    length, fits = case
    temp = harness.directory_of_windows_length(lab, PACKER_TEMP_LENGTH - 1, "temp")  # GetTempPathA adds "\"
    name = _relative_name(length)
    payload = lab.payload({name: b"at the edge"}, control=CONTROL)
    accepted = _pack(payload, lab.path("checked.exe"), "--temp-path-length", str(PACKER_TEMP_LENGTH))
    bundle = lab.path("bundle.exe")
    assert _pack(payload, bundle, "--temp-path-length", "0").returncode == 0
    start = lab.path("start")
    start.mkdir()
    run = lab.run(lab.launch(bundle, env=_temp_environment(lab, temp), cwd=start))

    assert (accepted.returncode == 0) == (run.setup is not None), \
        f"sfxpack exit {accepted.returncode} ({accepted.stderr.strip()}), launcher exit {run.exit_code}: they disagree"
    if fits:
        assert run.setup is not None, f"setup.exe did not run (exit code {run.exit_code})"
        assert name.replace("/", "\\") in run.setup.file_names()
        assert run.exit_code == INSTALLER_EXIT_CODE, f"exit code {run.exit_code}"
    else:
        expect.single_message_box(run, 101)
        assert run.exit_code == 101, f"exit code {run.exit_code}"
        expect.installer_never_ran(run)
    assert tree(temp) == [], f"left in the temporary directory: {tree(temp)}"
