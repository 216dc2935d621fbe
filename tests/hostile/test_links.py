"""Directory links that appear in the work directory while the installer runs, at its top and deeper
down, several at once. The removal must never reach through them: the folders they lead to keep every
file, and everything of the work directory that is not a link (or does not hold one) is removed."""
import os
from pathlib import Path

from wine.winelab import expect
from wine.winelab.bundles import FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT
from wine.winelab.lab import tree
from wine.winelab.scheduler import scenario

from . import harness

PAYLOAD = {
    "readme.txt": b"top",
    "lvl1/one.txt": b"one",
    "lvl1/lvl2/two.txt": b"two",
    "lvl1/lvl2/lvl3/three.txt": b"three",
    "other/file.txt": b"other",
}
# Where a link appears (relative to the work directory) and the outside folder it leads to; two lead to
# the same folder, and that folder holds a folder named like one inside the work directory.
LINKS = {
    "top-link": "outside-a",
    "lvl1/lvl2/deep-link": "outside-b",
    "lvl1/lvl2/lvl3/deeper-link": "outside-a",
    "other/side-link": "outside-c",
}
OUTSIDE_FILES = {
    "outside-a": {"a.txt": b"a", "inner/b.txt": b"b", "inner/deeper/c.txt": b"c", "lvl2/two.txt": b"same name"},
    "outside-b": {"x.txt": b"x", "sub/y.txt": b"y"},
    "outside-c": {"z.txt": b"z"},
}


def _make_outside(lab) -> dict[Path, bytes]:
    files = {}
    for folder, contents in OUTSIDE_FILES.items():
        for name, data in contents.items():
            path = lab.path(folder, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
            files[path] = data
    return files


def _outside_trees(lab) -> dict[str, list[str]]:
    return {folder: tree(lab.path(folder)) for folder in OUTSIDE_FILES}


def _ancestors(relative: str) -> set[str]:
    parts = relative.split("/")
    return {"/".join(parts[:i]) for i in range(1, len(parts))}


@scenario
def test_LinksAtTopAndDeeperAppearWhileInstallerRuns_OutsideFoldersUntouched_RestRemoved(lab):
    outside = _make_outside(lab)
    trees_before = _outside_trees(lab)
    ready, go = lab.path("links.ready"), lab.path("links.go")
    payload = lab.payload(PAYLOAD, control=[f"signal {lab.control_path(ready)}", f"waitfor {lab.control_path(go)}",
                                            "list", "exit 0"])
    started = lab.start(lab.launch(lab.bundle(payload)))
    lab.wait_for(ready, what="setup.exe's start")
    work = lab.temp / "SPS000"
    for where, folder in LINKS.items():
        os.symlink(lab.path(folder), work / where)
        os.lchown(work / where, lab.user.uid, lab.user.gid)
    lab.go(go)
    run = started.wait()

    assert run.setup is not None, "setup.exe did not run"
    for where in LINKS:
        seen = run.setup.dirs_again.get(where.replace("/", "\\").encode())
        assert seen == FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, \
            f"Wine did not show {where} as a directory reparse point (attributes {seen})"
    lost = [str(path) for path, data in outside.items() if not path.is_file() or path.read_bytes() != data]
    assert lost == [], f"files behind the links were deleted or changed: {lost}"
    assert _outside_trees(lab) == trees_before, "the outside folders changed"

    # A link that Wine will not remove stays, and so do the folders that hold it; nothing else may.
    staying = {where for where in LINKS if os.path.lexists(work / where)}
    expected = set()
    for where in staying:
        expected |= {where} | _ancestors(where)
    left = set(tree(work)) if work.exists() else set()
    assert left == expected, f"left in the work directory: {sorted(left)}; only {sorted(expected)} may stay"
    harness.note("links", f"links Wine left in place: {sorted(staying)}")
    if not staying:
        expect.work_directories_gone(lab)
    expect.no_message_box(run)
    assert run.exit_code == 0, f"exit code {run.exit_code}"
