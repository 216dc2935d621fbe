"""Names in code page 932 whose second byte is 0x5C, the backslash: 表 (95 5C), ソ (83 5C), 十 (8F 5C).
Such a byte must never split a path, neither when unpacking nor when the work directory is removed."""
from .winelab import expect
from .winelab.lab import tree
from .winelab.scheduler import scenario

FILES = {
    "表/x.txt": "表\\x.txt",
    "ソフト/十.txt": "ソフト\\十.txt",
    "ソフト/表/予定表.txt": "ソフト\\表\\予定表.txt",
}
DIRECTORIES = {"表", "ソフト", "ソフト\\表"}


def _payload(lab, control):
    return lab.payload({name: name.encode("utf-8") for name in FILES}, control=control)


@scenario(cases={"target directory": "target", "work directory": "work"})
def test_DoubleByteNamesWithBackslashTrailBytes_UnpackIntoTheirOwnFolders(lab, case):
    if case == "target":
        target = lab.path("target")
        target.mkdir()
        run = lab.run(lab.launch(lab.bundle(_payload(lab, ["exit 0"])), tail=lab.win(target)))
        for name in FILES:
            assert (target / name).read_bytes() == name.encode("utf-8"), f"{name} is not where it belongs"
        found = tree(target)
        assert found == sorted({*FILES, *(d.replace("\\", "/") for d in DIRECTORIES), "setup.exe", "control.txt"}), \
            f"unpacked as {found}"
        assert run.exit_code == 0
    else:
        run = lab.run(lab.launch(lab.bundle(_payload(lab, ["exit 0"]))))
        assert run.setup is not None, "setup.exe did not run"
        assert run.setup.file_names() == {*FILES.values(), "setup.exe", "control.txt"}, run.setup.file_names()
        assert {d.decode("cp932") for d in run.setup.dirs} == DIRECTORIES
        assert run.exit_code == 0
        expect.work_directories_gone(lab)
    expect.no_message_box(run)
