"""Only an i386 Windows GUI executable can be the launcher: create, embed and verify refuse anything else,
naming what is wrong, and warn about an executable without the launcher's own dialog and strings."""
import struct

import pefile
import pytest
from pe_fixtures import pe_image

from conftest import (LAUNCHER, besides_the_level_decision, leftovers, make_payload, raw_archive, raw_entry,
                      run_sfxpack, text)

RT_DIALOG, RT_STRING = 5, 6


def _set_characteristics(image, set_bits=0, clear_bits=0):
    image.FILE_HEADER.Characteristics = (image.FILE_HEADER.Characteristics | set_bits) & ~clear_bits


def _rename_dialog(image):
    data = bytearray(image.__data__)
    name = "IDD_EXTRACT".encode("utf-16-le")
    at = data.find(name)
    assert at > 0, "the launcher carries IDD_EXTRACT"
    data[at + len(name) - 2:at + len(name)] = "X".encode("utf-16-le")
    return bytes(data)


def _renumber_string_block(image):
    """Moves the block of strings 96 to 111 to block 8 (strings 112 to 127): 100 to 104 are gone."""
    data = bytearray(image.__data__)
    strings = next(e for e in image.DIRECTORY_ENTRY_RESOURCE.entries if e.id == RT_STRING)
    block = next(e for e in strings.directory.entries if e.id == 7)
    struct.pack_into("<I", data, block.struct.get_file_offset(), 8)
    return bytes(data)


# (description, change to the launcher's headers, what the refusal says)
NOT_A_LAUNCHER = [
    ("a DLL", lambda image: _set_characteristics(image, set_bits=0x2000), "it is a DLL"),
    ("executable-image flag clear", lambda image: _set_characteristics(image, clear_bits=0x0002),
     "the executable-image flag is clear"),
    ("console subsystem", lambda image: setattr(image.OPTIONAL_HEADER, "Subsystem", 3),
     "its subsystem is Windows console, not Windows GUI"),
    ("not i386", lambda image: setattr(image.FILE_HEADER, "Machine", 0x1C4),
     "it is built for machine 0x01C4, not i386"),
]

# (description, change to the launcher's bytes, what the warning says it lacks)
NOT_LOOKING_LIKE_THE_LAUNCHER = [
    ("no IDD_EXTRACT dialog", _rename_dialog, "it lacks the dialog IDD_EXTRACT, which"),
    ("no strings 100 to 104", _renumber_string_block,
     "it lacks string 100, string 101, string 102, string 103 and string 104, which"),
]


def _variant(path, change, checksum=True):
    """A copy of `path` with `change` applied (to the headers, or returning new bytes), its checksum fixed."""
    image = pefile.PE(str(path))
    changed = change(image)
    data = changed if isinstance(changed, bytes) else image.write()
    image.close()
    image = pefile.PE(data=bytes(data))
    if checksum:
        image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    return bytes(image.write())


@pytest.fixture
def payload(tmp_path):
    return make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})


@pytest.mark.parametrize("description, change, message", NOT_A_LAUNCHER, ids=[c[0] for c in NOT_A_LAUNCHER])
def test_stub_that_is_not_an_i386_gui_executable_is_refused_by_create_embed_and_verify(
        tmp_path, payload, description, change, message):
    stub = tmp_path / "stub.exe"
    stub.write_bytes(_variant(LAUNCHER, change))
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"MZ")))
    for command in (["create", "--stub", stub, "-o", tmp_path / "bundle.exe", payload],
                    ["embed", "--stub", stub, "-o", tmp_path / "bundle.exe", archive]):
        result = run_sfxpack(*command)
        assert result.returncode == 1, f"{command[0]} accepted {description}: {text(result.stderr)}"
        assert f"sfxpack: {stub}: is not a launcher for 32-bit Windows: {message}" in text(result.stderr)
        assert leftovers(tmp_path, "bundle.exe") == []

    good = tmp_path / "good.exe"
    assert run_sfxpack("create", "-o", good, payload).returncode == 0
    bad = tmp_path / "bad.exe"
    bad.write_bytes(_variant(good, change))
    verified = run_sfxpack("verify", bad)
    assert verified.returncode == 1, f"verify called {description} sound"
    assert f"sfxpack: {bad}: is not a launcher for 32-bit Windows: {message}" in text(verified.stderr)


@pytest.mark.parametrize("description, change, lacks", NOT_LOOKING_LIKE_THE_LAUNCHER,
                         ids=[c[0] for c in NOT_LOOKING_LIKE_THE_LAUNCHER])
def test_executable_without_the_launchers_resources_is_packed_with_a_warning(tmp_path, payload, description, change,
                                                                             lacks):
    stub = tmp_path / "stub.exe"
    stub.write_bytes(_variant(LAUNCHER, change))
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--stub", stub, "-o", bundle, payload)
    assert result.returncode == 0, text(result.stderr)
    assert f"sfxpack: warning: {stub}: does not look like the launcher: {lacks}" in text(result.stderr)
    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == 0, text(verified.stderr)
    assert f"sfxpack: warning: {bundle}: does not look like the launcher: {lacks}" in text(verified.stderr)


def test_the_real_launcher_draws_no_warning(tmp_path, payload):
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", payload)
    assert (result.returncode, besides_the_level_decision(result.stderr)) == (0, []), text(result.stderr)
    assert run_sfxpack("verify", tmp_path / "bundle.exe").stderr == b""
