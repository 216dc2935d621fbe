"""Started without a directory, the launcher unpacks into a fresh %TEMP%\\SPSnnn, runs setup.exe there,
waits for it and removes the directory again."""
import os
from pathlib import Path

from .winelab import expect
from .winelab.bundles import (FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_HIDDEN,
                             FILE_ATTRIBUTE_REPARSE_POINT, Entry)
from .winelab.lab import tree
from .winelab.scheduler import scenario

INSTALLER_EXIT_CODE = 0xC0FFEE  # more than 8 bits, so a truncated code shows


def _entries(lab, control):
    return [
        lab.setup_entry(time=130000000000000001),
        lab.control_file_entry(control),
        Entry(b"readme.txt", b"read me\r\n", FILE_ATTRIBUTE_ARCHIVE, 131000000001234567),
        Entry(b"hidden.dat", b"\x00\x01\x02hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 129000000009999999),
        Entry(b"docs\\guide.txt", b"guide\r\n" * 100, FILE_ATTRIBUTE_ARCHIVE, 132000000000000000),
        Entry(b"docs\\deep\\empty.dat", b"", FILE_ATTRIBUTE_ARCHIVE, 125000000000000100),
    ]


@scenario
def test_NoArguments_UnpacksIntoWorkDirectory_RunsSetupThere_WaitsAndRemovesIt(lab):
    entries = _entries(lab, ["sleep 400", f"exit {INSTALLER_EXIT_CODE:#x}"])
    run = lab.run(lab.launch(lab.bundle_of_entries(entries)))

    setup = run.setup
    assert setup is not None, "setup.exe did not run"
    work_directory = lab.temp_windows + "\\SPS000"
    assert setup.cwd_text().lower() == work_directory.lower(), f"setup.exe ran in {setup.cwd_text()}"
    assert setup.command_line == b".\\setup.exe", f"setup.exe got the command line {setup.command_line!r}"
    assert setup.parent == run.result.pid, "setup.exe was not started by the launcher"
    assert setup.acp == 932, f"Wine runs with code page {setup.acp}, not 932"

    seen = {name.decode("cp932"): info for name, info in setup.files.items()}
    expected = {e.name.decode("cp932"): e for e in entries}
    assert set(seen) == set(expected), f"files in the work directory: {sorted(seen)}"
    for name, entry in expected.items():
        info = seen[name]
        assert (info.size, info.crc32) == (len(entry.data), expect.crc32(entry.data)), f"{name}: wrong content"
        assert info.time == entry.time, f"{name}: last-write time {info.time}, stored {entry.time}"
        assert info.attributes == entry.attributes, f"{name}: attributes {info.attributes:#x}, stored {entry.attributes:#x}"
    directories = {name.decode("cp932"): attributes for name, attributes in setup.dirs.items()}
    assert set(directories) == {"docs", "docs\\deep"}, f"directories in the work directory: {directories}"

    assert run.result.end >= setup.exit_tick, "the launcher ended before setup.exe had"
    assert run.exit_code == INSTALLER_EXIT_CODE, f"exit code {run.exit_code:#x}, the installer's was {INSTALLER_EXIT_CODE:#x}"
    expect.work_directories_gone(lab)
    expect.no_message_box(run)
    expect.progress_window(run)



EMPTY_TAIL_COMMAND_LINES = {
    "quoted name alone": lambda exe: b'"' + exe + b'"',
    # By its bare name from its own folder, as a user types it: a full path would be cut at a blank in TMPDIR.
    "unquoted name, then blanks, tabs and control bytes": lambda exe: b"bundle.exe \t \x01\x1f\r\n ",
    "quoted name, then blanks": lambda exe: b'"' + exe + b'"   \t',
    "quote never closed": lambda exe: b'"' + exe + b" C:\\users",
}


@scenario(cases=EMPTY_TAIL_COMMAND_LINES)
def test_EmptyTail_RunsInWorkDirectoryMode(lab, case):
    payload = lab.payload({"readme.txt": b"x"}, control=["exit 41"])
    bundle = lab.bundle(payload)
    run = lab.run(lab.launch(bundle, command_line=case(lab.win(bundle).encode("cp932")), cwd=bundle.parent))

    assert run.setup is not None, "the launcher did not take the empty tail for work-directory mode"
    assert run.setup.cwd_text().lower() == (lab.temp_windows + "\\SPS000").lower()
    assert run.exit_code == 41
    expect.work_directories_gone(lab)
    expect.no_message_box(run)


TAKEN_NAMES = {"directory then file": ("dir", "file"), "file then directory": ("file", "dir")}


@scenario(cases=TAKEN_NAMES)
def test_TakenWorkDirectoryNames_AreSkipped_NextFreeNumberUsed(lab, case):
    for name, kind in zip(("SPS000", "SPS001"), case):
        if kind == "dir":
            (lab.temp / name).mkdir()
            (lab.temp / name / "keep.txt").write_bytes(b"not the launcher's")
        else:
            (lab.temp / name).write_bytes(b"a file in the way")
    payload = lab.payload({"readme.txt": b"x"}, control=["exit 0"])
    run = lab.run(lab.launch(lab.bundle(payload)))

    assert run.setup is not None, "setup.exe did not run"
    assert run.setup.cwd_text().lower() == (lab.temp_windows + "\\SPS002").lower(), f"ran in {run.setup.cwd_text()}"
    assert lab.work_directories() == ["SPS000", "SPS001"], "the launcher changed what was there before it"
    for name, kind in zip(("SPS000", "SPS001"), case):
        if kind == "dir":
            assert (lab.temp / name / "keep.txt").read_bytes() == b"not the launcher's"
        else:
            assert (lab.temp / name).read_bytes() == b"a file in the way"
    expect.no_message_box(run)
    assert run.exit_code == 0


@scenario
def test_TempWithJapaneseAndABlank_HoldsTheWorkDirectory_RemovedAfterwards(lab):
    # 表 ends in 0x5C, the backslash, as its trail byte: the separator after it must still be one.
    temp = lab.path("作業 表")
    temp.mkdir()
    payload = lab.payload({"readme.txt": b"x", "docs/a.txt": b"y"}, control=["exit 0"])
    run = lab.run(lab.launch(lab.bundle(payload), env={"TEMP": lab.win(temp), "TMP": lab.win(temp)}))

    assert run.setup is not None, "setup.exe did not run"
    assert run.setup.cwd_text().lower() == (lab.win(temp) + "\\SPS000").lower(), f"ran in {run.setup.cwd_text()}"
    assert run.setup.file_names() == {"readme.txt", "docs\\a.txt", "setup.exe", "control.txt"}, \
        f"the work directory held {run.setup.file_names()}"
    assert run.exit_code == 0
    expect.work_directories_gone(lab, temp)
    expect.no_message_box(run)


UNUSABLE_TEMP = {"missing": "missing", "read-only": "read-only", "a file": "file"}


@scenario(cases=UNUSABLE_TEMP)
def test_TempThatCannotHoldDirectory_ShowsMessage103WithWindowUp(lab, case):
    temp = lab.path("temp")
    if case == "read-only":
        temp.mkdir()
        temp.chmod(0o555)
    elif case == "file":
        temp.write_bytes(b"not a directory")
    payload = lab.payload({"readme.txt": b"x"}, control=["exit 0"])
    run = lab.run(lab.launch(lab.bundle(payload), env={"TEMP": lab.win(temp), "TMP": lab.win(temp)}))

    box = expect.single_message_box(run, 103)
    expect.progress_window_up_at(run, box.tick)
    assert run.exit_code == 103
    expect.installer_never_ran(run)
    if case == "missing":
        assert not temp.exists(), "the launcher created the missing temporary directory"
    elif case == "read-only":
        assert list(temp.iterdir()) == []
    else:
        assert temp.read_bytes() == b"not a directory"
    expect.work_directories_gone(lab)


@scenario
def test_FailedExtractionIntoWorkDirectory_ShowsMessage101AfterWindow_RemovesWorkDirectory(lab):
    # "a" is written as a file, so the next entry, which needs a directory "a", cannot be. sfxpack rightly
    # refuses to make such a bundle, so it is told not to check.
    entries = [lab.setup_entry(), lab.control_file_entry(["exit 0"]), Entry(b"a", b"file in the way"),
               Entry(b"a\\b.txt", b"never written"), Entry(b"c.txt", b"never reached")]
    launch = lab.launch(lab.bundle_of_entries(entries, check=False), hold_box=True)
    run, during = lab.run_while_held(launch, "box", "message 101", lambda: tree(lab.temp))

    assert during == ["SPS000", "SPS000/a", "SPS000/control.txt", "SPS000/setup.exe"], \
        f"while message 101 was up the work directory held {during}"
    box = expect.single_message_box(run, 101)
    hwnd, _ = expect.progress_window(run)
    assert run.windows.gone.get(hwnd, box.tick + 1) < box.tick, "the progress window was still up under message 101"
    assert run.exit_code == 101
    expect.installer_never_ran(run)
    expect.work_directories_gone(lab)


@scenario
def test_NoSetupExe_EndsSilentlyWithCode2_RemovesWorkDirectory(lab):
    payload = lab.payload({"readme.txt": b"x", "docs/a.txt": b"y"}, setup=False)
    run = lab.run(lab.launch(lab.bundle(payload)))

    expect.no_message_box(run)
    hwnd, _ = expect.progress_window(run)
    assert hwnd in run.windows.gone and run.windows.gone[hwnd] < run.windows.end - 30, \
        "the progress window was not taken down before the end"
    assert run.exit_code == 2
    expect.work_directories_gone(lab)


@scenario
def test_EightLaunchersAtOnce_EachUsesItsOwnWorkDirectory_AllRemoved(lab):
    payload = lab.payload({"readme.txt": b"x", "docs/a.txt": b"y" * 5000}, control=["sleep 1500", "exit 3000"])
    bundle = lab.bundle(payload)
    runs = lab.run(*[lab.launch(bundle) for _ in range(8)], timeout=120)

    setups = [run.setup for run in runs]
    assert all(setups), f"{setups.count(None)} of the 8 launchers did not run setup.exe"
    directories = sorted(setup.cwd_text().lower() for setup in setups)
    assert directories == [f"{lab.temp_windows}\\SPS{n:03d}".lower() for n in range(8)], \
        f"the eight ran in {directories}"
    for setup in setups:
        assert setup.file_names() == {"setup.exe", "control.txt", "readme.txt", "docs\\a.txt"}, \
            f"{setup.cwd_text()} held {setup.file_names()}"
    assert max(s.start for s in setups) < min(s.exit_tick for s in setups), "the eight installers did not overlap"
    assert [run.exit_code for run in runs] == [3000] * 8
    for run in runs:
        expect.no_message_box(run)
        expect.progress_window(run)
    expect.work_directories_gone(lab)


@scenario
def test_InstallerChildHoldsFileOpen_LauncherEnds_HeldFileAndItsFoldersStay(lab):
    go = lab.path("holder.go")
    control = [f"hold data\\held.txt {lab.control_path(lab.programs / 'holder.exe')} {lab.control_path(go)}", "exit 5"]
    payload = lab.payload({"data/held.txt": b"held", "data/other.txt": b"other", "top.txt": b"top",
                           "sub/inner.txt": b"inner"}, control=control)
    run = lab.run(lab.launch(lab.bundle(payload)))
    holder_still_running = not Path(str(go) + ".done").exists()
    left = tree(lab.temp)
    lab.go(go)
    lab.wait_for(Path(str(go) + ".done"), what="the holder's end")

    assert run.setup is not None and any(line[0] == "held" for line in run.setup.lines), \
        f"the installer could not start the holder: {run.setup.lines if run.setup else None}"
    assert holder_still_running, "the holder ended before the launcher did; nothing was held"
    assert left == ["SPS000", "SPS000/data", "SPS000/data/held.txt"], f"left in %TEMP%: {left}"
    assert (lab.temp / "SPS000" / "data" / "held.txt").read_bytes() == b"held"
    expect.no_message_box(run)
    assert run.exit_code == 5


@scenario
def test_DirectoryLinkAppearsInWorkDirectory_LinkedFolderKeepsAllItsFiles(lab):
    outside = lab.path("outside")
    files = {"a.txt": b"a", "inner/b.txt": b"b", "inner/deeper/c.txt": b"c"}
    for name, data in files.items():
        (outside / name).parent.mkdir(parents=True, exist_ok=True)
        (outside / name).write_bytes(data)
    ready, go = lab.path("link.ready"), lab.path("link.go")
    control = [f"signal {lab.control_path(ready)}", f"waitfor {lab.control_path(go)}", "list", "exit 0"]
    payload = lab.payload({"readme.txt": b"x"}, control=control)
    launch = lab.launch(lab.bundle(payload))
    started = lab.start(launch)
    lab.wait_for(ready, what="setup.exe's start")
    work_directory = lab.unix(lab.temp_windows + "\\SPS000")
    link = work_directory / "link"
    os.symlink(outside, link)
    lab.user.own(link)
    lab.go(go)
    run = started.wait()

    assert run.setup is not None and run.setup.dirs_again.get(b"link") == FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, \
        f"Wine did not show the link as a directory reparse point: {run.setup.dirs_again if run.setup else None}"
    for name, data in files.items():
        assert (outside / name).exists(), f"{name} in the linked folder was deleted"
        assert (outside / name).read_bytes() == data
    left = tree(lab.temp)  # does not follow the link
    # Wine cannot remove a Unix link to a directory with RemoveDirectoryA: the link (and so its folder)
    # stays. Everything else must be gone.
    assert left in ([], ["SPS000", "SPS000/link"]), f"left in %TEMP%: {left}"
    expect.no_message_box(run)
    assert run.exit_code == 0
