"""Where a bundle's archive starts, as the replay of the launcher's calls reads it: checked against pefile,
a reader we did not write, on a bundle that sfxpack made. A wrong offset would have the replay write garbage
or fail, and the floor would be the cost of something else."""
import os
import struct
import subprocess
import sys
from pathlib import Path

import pefile
import pytest

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

import pe_layout  # noqa: E402

SFXPACK = Path(os.environ.get("SFXPACK", BENCH.parent / "build/sfxpack"))


@pytest.fixture(scope="module")
def bundle(tmp_path_factory) -> Path:
    if not SFXPACK.is_file():
        pytest.skip(f"{SFXPACK} is not built (scripts/build makes it, or set SFXPACK)")
    root = tmp_path_factory.mktemp("bundle")
    payload = root / "payload"
    (payload / "dir").mkdir(parents=True)
    (payload / "dir" / "big.bin").write_bytes(os.urandom(1_100_000))  # past 1 MiB: the page-aligned layout
    (payload / "small.txt").write_bytes(b"x" * 10)
    output = root / "bundle.exe"
    subprocess.run([str(SFXPACK), "create", "--quiet", "-o", str(output), str(payload)], check=True,
                   env=dict(os.environ, LC_ALL="C.UTF-8"), capture_output=True)
    return output


def pefile_archive_span(path: Path) -> tuple[int, int]:
    image = pefile.PE(str(path))
    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == pefile.RESOURCE_TYPE["RT_RCDATA"]:
            for name in kind.directory.entries:
                if name.name is not None and str(name.name) == "ARCDATA":
                    data = name.directory.entries[0].data.struct
                    return image.get_offset_from_rva(data.OffsetToData), data.Size
    raise AssertionError(f"pefile finds no RT_RCDATA ARCDATA resource in {path}")


def test_ArchiveSpan_IsWherePefileFindsTheArchiveResource(bundle):
    offset, size = pe_layout.archive_span(bundle)
    assert (offset, size) == pefile_archive_span(bundle)
    total_length = struct.unpack_from("<I", bundle.read_bytes(), offset)[0]
    assert 4 < total_length <= size, "the span does not start with the archive's own length"


def test_ArchiveSpan_OfTheUnalignedCopy_HoldsTheSameArchive(bundle, tmp_path):
    copy = tmp_path / "unaligned.exe"
    assert pe_layout.close_up_resources(bundle, copy) > 0, "the bundle was not page-aligned: no padding to remove"
    offset, size = pe_layout.archive_span(bundle)
    copy_offset, copy_size = pe_layout.archive_span(copy)
    assert copy_offset < offset and copy_size == size
    assert copy.read_bytes()[copy_offset:copy_offset + size] == bundle.read_bytes()[offset:offset + size]
    assert (copy_offset, copy_size) == pefile_archive_span(copy)
