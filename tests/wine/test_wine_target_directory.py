"""Started with a directory as its command tail, the launcher unpacks into that existing directory and
starts nothing; a tail that names no usable directory ends the run without a word."""
import os
import stat

from .winelab import expect
from .winelab.lab import FileSpec, tree
from .winelab.scheduler import scenario

PAYLOAD = {
    "readme.txt": FileSpec(b"read me\r\n", 1_300_000_000_123_456_700),
    "docs/guide.txt": FileSpec(b"guide\r\n" * 50, 1_310_000_000_000_000_000),
    "docs/deep/empty.dat": FileSpec(b"", 1_320_000_000_999_999_900),
}


def _check_unpacked(folder, payload):
    for name, spec in payload.items():
        path = folder / name
        assert path.is_file(), f"{name} was not written into {folder}"
        assert path.read_bytes() == spec.data, f"{name}: wrong content"
        assert path.stat().st_mtime_ns == spec.mtime_ns, f"{name}: modification time {path.stat().st_mtime_ns}"


# Each case: the folder to unpack into (made beforehand), the command line, and the starting directory.
def _plain(lab, exe):
    target = lab.path("target")
    return target, b'"' + exe + b'" ' + lab.win(target).encode("cp932"), None


def _blanks(lab, exe):
    target = lab.path("with  blanks in it")
    return target, b'"' + exe + b'" ' + lab.win(target).encode("cp932"), None


def _trailing_blanks(lab, exe):
    # The blanks stay part of the tail; Windows' path rules drop trailing blanks of the last name.
    target = lab.path("trailing")
    return target, b'"' + exe + b'" ' + lab.win(target).encode("cp932") + b"   ", None


def _quoted_name_no_blank(lab, exe):
    target = lab.path("target")
    return target, b'"' + exe + b'"' + lab.win(target).encode("cp932"), None


def _tab_after_unquoted_name(lab, exe):
    # By its bare name from its own folder, as a user types it: a full path would be cut at a blank in TMPDIR.
    target = lab.path("target")
    return target, b"bundle.exe\t" + lab.win(target).encode("cp932"), lab.path()


def _relative(lab, exe):
    start = lab.path("start")
    start.mkdir()
    return start / "rel target", b'"' + exe + b'" rel target', start


# 表 ends in 0x5C, the backslash, as its trail byte.
def _japanese_and_a_blank(lab, exe):
    target = lab.path("作業 表")
    return target, b'"' + exe + b'" ' + lab.win(target).encode("cp932"), None


def _japanese_and_a_blank_by_bare_name(lab, exe):
    target = lab.path("作業 表")
    return target, b"bundle.exe " + lab.win(target).encode("cp932"), lab.path()


TARGETS = {"plain": _plain, "blanks": _blanks, "trailing blanks": _trailing_blanks,
           "Japanese and a blank": _japanese_and_a_blank,
           "Japanese and a blank, bare name": _japanese_and_a_blank_by_bare_name,
           "quoted name, no blank": _quoted_name_no_blank, "tab after unquoted name": _tab_after_unquoted_name,
           "relative to the starting directory": _relative}


@scenario(cases=TARGETS)
def test_TargetDirectory_UnpacksThereAndStartsNothing(lab, case):
    bundle = lab.bundle(lab.payload(PAYLOAD, control=["exit 9"]))
    target, command_line, start = case(lab, lab.win(bundle).encode("cp932"))
    target.mkdir()
    run = lab.run(lab.launch(bundle, command_line=command_line, cwd=start))

    _check_unpacked(target, PAYLOAD)
    assert tree(target) == sorted(["readme.txt", "docs", "docs/guide.txt", "docs/deep",
                                                "docs/deep/empty.dat", "setup.exe", "control.txt"])
    expect.installer_never_ran(run)
    expect.work_directories_gone(lab)
    expect.no_message_box(run)
    hwnd, shown = expect.progress_window(run)
    expect.looks_like_progress_window(shown)
    assert run.windows.gone.get(hwnd, run.windows.end) < run.windows.end - 30, \
        "the progress window was not taken down before the end"
    assert run.exit_code == 0


UNUSABLE_TARGETS = {
    "quoted": lambda lab, start: (start / "target", '"' + lab.win(start / "target") + '"'),
    "missing": lambda lab, start: (start / "absent", lab.win(start / "absent")),
    "missing relative": lambda lab, start: (start / "absent", "absent"),
}


@scenario(cases=UNUSABLE_TARGETS)
def test_UnusableTarget_EndsSilentlyWithCode3_WritesNothing(lab, case):
    bundle = lab.bundle(lab.payload(PAYLOAD, control=["exit 0"]))
    start = lab.path("start")
    start.mkdir()
    folder, tail = case(lab, start)
    if tail.startswith('"'):
        folder.mkdir()  # it exists: only the quotes make it unusable
    run = lab.run(lab.launch(bundle, tail=tail, cwd=start))

    assert run.exit_code == 3
    expect.no_message_box(run)
    expect.installer_never_ran(run)
    written = tree(start)
    assert written == (["target"] if tail.startswith('"') else []), f"the launcher wrote {written}"
    expect.work_directories_gone(lab)
    hwnd, _ = expect.progress_window(run)
    assert run.windows.gone.get(hwnd, run.windows.end) >= run.windows.end - 30, \
        "the progress window was taken down although the run stopped before unpacking"


def _file_where_directory_is_needed(target):
    (target / "m").write_bytes(b"in the way")
    return {"a.txt": b"first", "m/x.txt": b"needs m as a folder", "z.txt": b"after"}, "m"


def _read_only_file_under_entry_name(target):
    (target / "b.txt").write_bytes(b"old content")
    (target / "b.txt").chmod(0o444)
    return {"a.txt": b"first", "b.txt": b"new content", "c.txt": b"after"}, "b.txt"


BLOCKED = {"file where a directory is needed": _file_where_directory_is_needed,
           "read-only file under an entry's name": _read_only_file_under_entry_name}


@scenario(cases=BLOCKED)
def test_FailedExtractionIntoTarget_ShowsMessage102WithWindowUp_KeepsEarlierFiles(lab, case):
    target = lab.path("target")
    target.mkdir()
    files, blocker = case(target)
    os.utime(target / blocker, ns=(1_100_000_000_000_000_000,) * 2)
    blocker_before = ((target / blocker).read_bytes(), (target / blocker).stat())
    bundle = lab.bundle(lab.payload(files, setup=False))
    run = lab.run(lab.launch(bundle, tail=lab.win(target)))

    box = expect.single_message_box(run, 102)
    expect.progress_window_up_at(run, box.tick)
    hwnd, _ = expect.progress_window(run)
    assert run.windows.gone.get(hwnd, 0) > run.windows.presses[box.hwnd], \
        "the progress window went before message 102 was answered"
    assert run.exit_code == 102
    assert (target / "a.txt").read_bytes() == b"first", "the file written before the failure was not kept"
    data, info = blocker_before
    now = (target / blocker).stat()
    assert (target / blocker).read_bytes() == data, f"{blocker} was changed"
    assert (now.st_mtime_ns, stat.S_IMODE(now.st_mode)) == (info.st_mtime_ns, stat.S_IMODE(info.st_mode))
    later = sorted(set(files) - {"a.txt", blocker} - {n for n in files if n.startswith(blocker + "/")})
    assert all(not (target / name).exists() for name in later), f"entries after the failure were written: {later}"
    expect.work_directories_gone(lab)
