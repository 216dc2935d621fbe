"""A disk that fills up while the launcher unpacks: a small tmpfs, mapped into the prefix as drive T:.
Into a target directory there the run ends with message 102 and keeps what it wrote; with the temporary
directory there it ends with message 101 and leaves nothing behind."""
import os

from wine.winelab import expect
from wine.winelab.lab import FileSpec, tree
from wine.winelab.scheduler import scenario

from . import harness

DISK_KIB = 1024
STORED_TIME_NS = 1_300_000_000_000_000_000
FIRST = b"first file\r\n" * 100
SECOND = bytes(range(256)) * 800  # 200 KiB, in a folder of its own
BIG = bytes((i * 7 + 3) & 0xFF for i in range(3 * 1024 * 1024))  # three times the disk
LAST = b"never reached"

TARGET_PAYLOAD = {
    "first.txt": FileSpec(FIRST, STORED_TIME_NS),
    "sub/second.bin": FileSpec(SECOND, STORED_TIME_NS),
    "sub/zbig.bin": FileSpec(BIG, STORED_TIME_NS),
    "zlast.txt": FileSpec(LAST, STORED_TIME_NS),
}


def _assert_partial(path, data):
    assert path.is_file(), f"the file that filled the disk ({path.name}) was not left"
    partial = path.read_bytes()
    assert len(partial) < len(data), f"{path.name} holds all {len(data)} bytes on a disk of {DISK_KIB} KiB"
    assert partial == data[: len(partial)], f"{path.name} does not hold the start of its data"
    assert path.stat().st_mtime_ns != STORED_TIME_NS, f"{path.name} was stamped although its write failed"
    return len(partial)


# Each case: whether the disk is full before the run, the files written whole, the file that fills it.
FILLS = {
    "fills during the third file": (False, ["first.txt", "sub/second.bin"], "sub/zbig.bin"),
    "full before the first byte": (True, [], "first.txt"),
}


@scenario(cases=FILLS)
def test_DiskFillsDuringExtractionIntoTarget_Message102_EarlierFilesIntact_PartialFileLeft(lab, case):
    full_from_start, intact, failing = case
    bundle = lab.bundle(lab.payload(TARGET_PAYLOAD, setup=False))
    with harness.small_disk(lab, DISK_KIB) as disk:
        (disk.unix / "target").mkdir()
        if full_from_start:
            disk.fill()
            assert disk.free_bytes() == 0
        run = lab.run(lab.launch(bundle, tail=disk.win("target")))
        target = disk.unix / "target"

        box = expect.single_message_box(run, 102)
        expect.progress_window_up_at(run, box.tick)
        assert run.exit_code == 102, f"exit code {run.exit_code}"
        for name in intact:
            path = target / name
            assert path.read_bytes() == TARGET_PAYLOAD[name].data, f"{name}, written before the disk filled, changed"
            assert path.stat().st_mtime_ns == STORED_TIME_NS, f"{name} lost its stored time"
        kept = _assert_partial(target / failing, TARGET_PAYLOAD[failing].data)
        failing_index = list(TARGET_PAYLOAD).index(failing)
        for name in list(TARGET_PAYLOAD)[failing_index + 1:]:
            assert not (target / name).exists(), f"{name} comes after the failure and was written"
        state = "full from the start" if full_from_start else "filling up"
        harness.note("full disk, target", f"disk {state}: {failing} kept {kept} of {len(TARGET_PAYLOAD[failing].data)} "
                     f"bytes, {disk.free_bytes()} bytes free after the run")
        expect.work_directories_gone(lab)


@scenario
def test_DiskFillsDuringExtractionIntoWorkDirectory_Message101_WorkDirectoryRemoved(lab):
    payload = lab.payload({"first.txt": FIRST, "zbig.bin": BIG, "zlast.txt": LAST}, control=["exit 0"])
    bundle = lab.bundle(payload)
    with harness.small_disk(lab, DISK_KIB) as disk:
        temp = disk.unix / "temp"
        temp.mkdir()
        free_before = disk.free_bytes()
        launch = lab.launch(bundle, env={"TMP": disk.win("temp"), "TEMP": disk.win("temp")}, hold_box=True)
        run, (during, full) = lab.run_while_held(launch, "box", "message 101",
                                                 lambda: (tree(temp), disk.free_bytes()))

        harness.note("full disk, work directory", f"while message 101 was up: {during}, {full} bytes free")
        assert "SPS000/zbig.bin" in during, f"the work directory held {during} while message 101 was up"
        assert full < free_before // 8, f"the disk was not full while message 101 was up ({full} bytes free)"
        box = expect.single_message_box(run, 101)
        hwnd, _ = expect.progress_window(run)
        assert run.windows.gone.get(hwnd, box.tick + 1) < box.tick, "the progress window was still up under message 101"
        assert run.exit_code == 101, f"exit code {run.exit_code}"
        expect.installer_never_ran(run)
        assert tree(temp) == [], f"left on the full disk: {tree(temp)}"
        assert disk.free_bytes() >= free_before - 8192, "the space the partial files took was not given back"
        expect.work_directories_gone(lab)
        assert os.listdir(disk.unix) == ["temp"], f"the launcher wrote outside its work directory: {os.listdir(disk.unix)}"
