"""Programs that sfxpack did not make, read as the Windows loader reads them: the level `create` chooses for
a real third-party setup.exe and for crafted ones whose raw data overlaps, comes out of order or lies beyond
the file, checked against the program's own manifest as pefile reads it; and a bundle stored out of order,
which list, info and verify read as the loader would."""
import json
import struct

import pefile
import pytest

from conftest import besides_the_level_decision, make_payload, run_sfxpack, text
from pe_fixtures import sectioned_image
from support.third_party_programs import PROGRAMS, expected_level, program
from test_bundle_identity import EXPECTED_MANIFEST, manifest_of

IN_ORDER = {".text": 0x200, ".rsrc": 0x400, ".reloc": 0x800}
# .reloc's raw data inside the unused half of .rsrc's, as win32-loader.exe stores it
OVERLAPPING = {".text": 0x200, ".rsrc": 0x400, ".reloc": 0x600}
# .rsrc's raw data stored behind .reloc's, though it comes first in memory
UNORDERED = {".text": 0x200, ".reloc": 0x400, ".rsrc": 0x600}

# (what setup.exe is, its bytes, the level expected or None for the one pefile reads, a warning expected)
CRAFTED = [
    ("32-bit, raw data overlapping", sectioned_image(OVERLAPPING), None, None),
    ("64-bit, raw data overlapping", sectioned_image(OVERLAPPING, bits=64), None, None),
    ("32-bit, raw data out of order", sectioned_image(UNORDERED), None, None),
    ("32-bit, .reloc's raw data beyond the end", sectioned_image(IN_ORDER, cut_at=0x900), None, None),
    ("32-bit, resource directory beyond the end", sectioned_image(UNORDERED, cut_at=0x610), "requireAdministrator",
     "setup.exe's resources could not be read"),
    ("64-bit, resource directory beyond the end", sectioned_image(UNORDERED, bits=64, cut_at=0x610), "asInvoker",
     "setup.exe's resources could not be read"),
    ("32-bit, optional header cut short", sectioned_image(IN_ORDER)[:0x100], "requireAdministrator",
     "setup.exe's resources could not be read"),
]
REAL = [(what, (path, package), None, None) for what, path, package in PROGRAMS]


@pytest.mark.parametrize("case, setup, level, warning", REAL + CRAFTED, ids=[c[0] for c in REAL + CRAFTED])
def test_auto_level_follows_the_programs_own_manifest_as_pefile_reads_it(tmp_path, case, setup, level, warning):
    data = program(*setup) if isinstance(setup, tuple) else setup
    if level is None:
        level = expected_level(data)
    root = make_payload(tmp_path / "payload", {"setup.exe": data})
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "-o", bundle, root)
    assert result.returncode == 0, f"{case}: {text(result.stderr)}"
    assert manifest_of(bundle)[1] == EXPECTED_MANIFEST.replace("LEVEL", level), \
        f"{case}: {text(result.stdout)} {text(result.stderr)}"
    if warning:
        assert warning in text(result.stderr) and f"the bundle runs {level}" in text(result.stderr), \
            f"{case}: {text(result.stderr)}"
    elif pefile.PE(data=data, fast_load=True).FILE_HEADER.Characteristics & 0x2000:
        # A DLL, as pefile reads its header: CreateProcess would not start it.
        warnings = besides_the_level_decision(result.stderr)
        assert len(warnings) == 1 and "setup.exe is a DLL, not a program" in warnings[0], \
            f"{case}: {text(result.stderr)}"
    else:
        assert besides_the_level_decision(result.stderr) == [], f"{case}: {text(result.stderr)}"


def test_a_file_that_is_no_program_is_still_not_a_pe_image(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ" + b"\0" * 58 + struct.pack("<I", 64) + b"NE\0\0"})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)
    assert "setup.exe is not a PE image" in text(result.stderr), text(result.stderr)
    assert manifest_of(tmp_path / "bundle.exe")[1] == EXPECTED_MANIFEST.replace("LEVEL", "asInvoker")


def stored_out_of_order(bundle, target):
    """`bundle` with the raw data of .idata and .rsrc swapped in the file, each section still where it was in
    memory, and the checksum made good: the loader runs it, strict rules would refuse it."""
    image = pefile.PE(str(bundle))
    names = [s.Name.rstrip(b"\0") for s in image.sections]
    first, second = names.index(b".idata"), names.index(b".rsrc")
    assert second == first + 1, names
    low, high = image.sections[first], image.sections[second]
    assert low.PointerToRawData + low.SizeOfRawData == high.PointerToRawData
    start, low_bytes, high_bytes = low.PointerToRawData, low.get_data(), high.get_data()
    data = bytearray(image.__data__)
    data[start:start + len(high_bytes) + len(low_bytes)] = high_bytes + low_bytes
    image = pefile.PE(data=bytes(data))
    image.sections[second].PointerToRawData = start
    image.sections[first].PointerToRawData = start + len(high_bytes)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    target.write_bytes(image.write())
    return target


def test_a_bundle_stored_out_of_order_is_listed_described_verified_and_extracted(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"s", "data/a.txt": b"a"})
    result = run_sfxpack("create", "--execution-level", "asInvoker", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)
    moved = stored_out_of_order(tmp_path / "bundle.exe", tmp_path / "moved.exe")
    sections = {s.Name.rstrip(b"\0"): s.PointerToRawData for s in pefile.PE(str(moved)).sections}
    assert sections[b".rsrc"] < sections[b".idata"], "raw data out of the sections' order"

    listed = run_sfxpack("list", moved)
    assert listed.returncode == 0, text(listed.stderr)
    assert text(listed.stdout).split() == text(run_sfxpack("list", tmp_path / "bundle.exe").stdout).split()
    described = run_sfxpack("info", "--json", moved)
    assert described.returncode == 0, text(described.stderr)
    assert json.loads(described.stdout)["execution_level"] == "asInvoker"
    verified = run_sfxpack("verify", moved)
    assert verified.returncode == 0, text(verified.stderr)
    extracted = run_sfxpack("extract", moved, tmp_path / "out")
    assert extracted.returncode == 0, text(extracted.stderr)
    assert (tmp_path / "out" / "data" / "a.txt").read_bytes() == b"a"
