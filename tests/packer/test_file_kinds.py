"""Files that another tool made, or that are plainly something else, named for what they are: an NSIS
installer, an EFI image, a .NET program or a DLL given to list, info, extract or verify is "not a bundle
that sfxpack made", in one line; a program or a PNG image given as --icon, and a program, an icon or a PNG
image given as --manifest, are called what they are, and no level line is printed for the bundle that was
never written."""
import struct

import pytest

from conftest import make_payload, run_sfxpack, text
from pe_fixtures import pe_image
from support import icons

NSIS = pe_image(32) + struct.pack("<II", 0, 0xDEADBEEF) + b"NullsoftInst" + b"\0" * 64
NOT_BUNDLES = [
    ("an NSIS installer", NSIS),
    ("an EFI application", pe_image(64, subsystem=10)),
    ("a .NET program", pe_image(32, clr=True)),
    ("a DLL", pe_image(32, characteristics=0x2102)),
    ("a 64-bit Windows program", pe_image(64)),
]


@pytest.mark.parametrize("command", ["list", "info", "extract", "verify"])
@pytest.mark.parametrize("what, data", NOT_BUNDLES, ids=[c[0] for c in NOT_BUNDLES])
def test_another_tools_program_is_not_a_bundle_that_sfxpack_made(tmp_path, command, what, data):
    program = tmp_path / "other.exe"
    program.write_bytes(data)
    args = [command, program] + ([tmp_path / "out"] if command == "extract" else [])
    result = run_sfxpack(*args)
    assert result.returncode == 1, f"{command} {what}: {text(result.stderr)}"
    assert text(result.stderr).splitlines() == [
        f"sfxpack: {program}: is not a bundle that sfxpack made: it is {what}, without the ARCDATA resource a "
        "bundle carries"], f"{command} {what}: {text(result.stderr)}"
    assert "--allow-no-checksum" not in text(result.stderr)


PNG = icons.png_image(32, 32)
ICON = icons.ico([(32, 32, icons.bitmap_image(32, 32))])


@pytest.mark.parametrize("option, data, words", [
    ("--icon", pe_image(32), "is a Windows program, not an icon (.ico) file"),
    ("--icon", PNG, "is a PNG image, not an icon (.ico) file; an .ico may hold PNG images"),
    ("--manifest", pe_image(32), "is a Windows program, not a manifest (an XML text file)"),
    ("--manifest", ICON, "is an icon, not a manifest"),
    ("--manifest", PNG, "is a PNG image, not a manifest"),
], ids=["program as icon", "PNG as icon", "program as manifest", "icon as manifest", "PNG as manifest"])
def test_a_file_given_for_the_wrong_job_is_called_what_it_is_and_nothing_else_is_said(tmp_path, option, data, words):
    given = tmp_path / "given.bin"
    given.write_bytes(data)
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", option, given, root)
    assert result.returncode == 1, text(result.stderr)
    assert text(result.stderr).splitlines() == [f"sfxpack: {given}: {words}"] or \
        text(result.stderr).splitlines()[-1].startswith(f"sfxpack: {given}: {words}"), text(result.stderr)
    assert "execution level" not in text(result.stderr), "a level line for a bundle never written"
