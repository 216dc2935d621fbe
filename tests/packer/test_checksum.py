"""The PE checksum is the bundle's corruption check: verify and extract refuse a bundle it does not vouch
for unless told otherwise, and list warns about a mismatch."""
import struct

import pefile
import pytest

from conftest import arcdata_of, make_payload, run_sfxpack, text

CONTENT = b"the installer's bytes " * 40


def _checksum_offset(path):
    image = pefile.PE(str(path))
    offset = image.OPTIONAL_HEADER.get_file_offset() + 64
    image.close()
    return offset


def _damaged(bundle, flip, zero):
    data = bytearray(bundle.read_bytes())
    if flip:
        at = data.find(CONTENT)
        data[at + 5] ^= 0x01  # inside the stored file: the archive's layout stays intact
    if zero:
        struct.pack_into("<I", data, _checksum_offset(bundle), 0)
    return bytes(data)


# (description, byte flipped, checksum zeroed, verify, verify --allow-no-checksum, extract, list warns)
CASES = [
    ("sound", False, False, 0, 0, 0, False),
    ("a flipped byte", True, False, 1, 1, 1, True),
    ("a zero checksum", False, True, 1, 0, 1, False),
    ("a flipped byte and a zero checksum", True, True, 1, 0, 1, False),
]


@pytest.mark.parametrize("description, flip, zero, verify, allowed, extract, warns", CASES, ids=[c[0] for c in CASES])
def test_checksum_decides_verify_extract_and_list(tmp_path, description, flip, zero, verify, allowed, extract, warns):
    payload = make_payload(tmp_path / "payload", {"setup.exe": CONTENT})
    sound = tmp_path / "sound.exe"
    assert run_sfxpack("create", "-o", sound, payload).returncode == 0
    bundle = tmp_path / "bundle.exe"
    bundle.write_bytes(_damaged(sound, flip, zero))

    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == verify, text(verified.stderr)
    if zero:
        assert "carries no checksum, so its contents cannot be checked" in text(verified.stderr)
    elif flip:
        assert f"sfxpack: {bundle}: is corrupted: the checksum at file offset" in text(verified.stderr)
    assert run_sfxpack("verify", "--allow-no-checksum", bundle).returncode == allowed

    out = tmp_path / "out"
    extracted = run_sfxpack("extract", bundle, out)
    assert extracted.returncode == extract, text(extracted.stderr)
    if extract:
        assert "nothing was extracted (--ignore-checksum extracts it anyway)" in text(extracted.stderr)
        assert not out.exists() or list(out.iterdir()) == [], "nothing may be written before the check"
        forced = run_sfxpack("extract", "--ignore-checksum", bundle, tmp_path / "forced")
        assert forced.returncode == 0, text(forced.stderr)
        assert ((tmp_path / "forced" / "setup.exe").read_bytes() == CONTENT) == (not flip)
    else:
        assert (out / "setup.exe").read_bytes() == CONTENT

    listed = run_sfxpack("list", bundle)
    assert listed.returncode == 0, text(listed.stderr)
    assert "setup.exe" in text(listed.stdout), "list still lists"
    assert ("is corrupted" in text(listed.stderr)) == warns, text(listed.stderr)
