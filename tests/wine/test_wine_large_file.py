"""A file far larger than one write of the launcher (it writes in pieces) reaches the disk byte for byte,
in both modes: more than the 64 MB that Windows 2000 to Server 2003 take in one I/O, and not a whole number
of pieces, so the last one is a remainder."""
import random
from pathlib import Path

from .winelab import expect
from .winelab.lab import FileSpec
from .winelab.scheduler import scenario

LARGE_SIZE = 72 * 1024 * 1024 + 12_345
LARGE_MTIME_NS = 1_330_000_000_000_000_000


def _large_data() -> bytes:
    # Random bytes: a piece written twice, left out or out of place cannot look right.
    return random.Random(72).randbytes(LARGE_SIZE)


def _check_same(path: Path, data: bytes) -> None:
    """Compares without handing pytest two 72 MiB values to print."""
    assert path.is_file(), f"{path} was not written"
    written = path.read_bytes()
    assert len(written) == len(data), f"{path.name} holds {len(written):,} bytes, not {len(data):,}"
    if written != data:
        first = next(i for i in range(0, len(data), 4096) if written[i:i + 4096] != data[i:i + 4096])
        raise AssertionError(f"{path.name} differs from the payload in the 4 KiB from byte {first:,}")


@scenario
def test_LargeFile_IntoTargetDirectory_ArrivesByteForByte(lab):
    data = _large_data()
    bundle = lab.bundle(lab.payload({"big/large.bin": FileSpec(data, LARGE_MTIME_NS)}, setup=False))
    target = lab.path("target")
    target.mkdir()
    run = lab.run(lab.launch(bundle, tail=lab.win(target)))

    expect.no_message_box(run)
    assert run.exit_code == 0
    _check_same(target / "big" / "large.bin", data)
    assert (target / "big" / "large.bin").stat().st_mtime_ns == LARGE_MTIME_NS, "the stored time was not set"


@scenario
def test_LargeFile_IntoWorkDirectory_ArrivesByteForByteBeforeSetupRuns(lab):
    data = _large_data()
    ready, go = lab.path("setup.ready"), lab.path("setup.go")
    payload = lab.payload({"big/large.bin": FileSpec(data, LARGE_MTIME_NS)},
                          control=[f"signal {lab.control_path(ready)}", f"waitfor {lab.control_path(go)}", "exit 0"])
    started = lab.start(lab.launch(lab.bundle(payload)))
    lab.wait_for(ready, what="setup.exe's start")
    _check_same(lab.temp / "SPS000" / "big" / "large.bin", data)
    lab.go(go)
    run = started.wait()

    assert run.setup is not None, "setup.exe did not run"
    seen = run.setup.files.get(b"big\\large.bin")
    assert seen is not None and (seen.size, seen.crc32) == (len(data), expect.crc32(data)), \
        f"setup.exe saw {seen} for big\\large.bin"
    expect.no_message_box(run)
    assert run.exit_code == 0
    expect.work_directories_gone(lab)
