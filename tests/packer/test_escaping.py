"""No name reaches the terminal raw: control bytes and bytes that are not UTF-8 are shown escaped, the same
way in every message and in list's output, whether the name comes from the disk, a bundle or the command
line."""
import os

import pytest

from conftest import make_payload, raw_archive, raw_entry, run_sfxpack

# (description, raw name bytes, how it is shown)
NAMES = [
    ("an escape sequence", b"red\x1b[31mtext", b"red\\x1b[31mtext"),
    ("a newline", b"two\nlines", b"two\\nlines"),
    ("a carriage return and a tab", b"a\rb\tc", b"a\\rb\\tc"),
    ("bytes that are not UTF-8", b"caf\xe9\xff", b"caf\\xe9\\xff"),
]
# A UTF-8 C1 control only comes from the disk: in code page 932 its bytes are other characters.
FROM_DISK = NAMES + [("a C1 control", b"csi\xc2\x9bm", b"csi\\xc2\\x9bm")]


def _assert_safe(stream, shown):
    assert shown in stream, stream
    assert not any(b < 0x20 and b != 0x0A for b in stream), f"a raw control byte got through: {stream!r}"
    assert b"\xff" not in stream and b"\xe9" not in stream, stream


@pytest.mark.posix_only(reason="a Windows name holds no control character and is UTF-16, never bytes that are not "
                                "UTF-8; such names exist on Linux file systems alone")
@pytest.mark.parametrize("description, raw, shown", FROM_DISK, ids=[n[0] for n in FROM_DISK])
def test_names_from_the_disk_are_escaped_in_errors_and_warnings(tmp_path, description, raw, shown):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    folder = os.fsencode(root)
    with open(os.path.join(folder, raw), "wb") as bad:
        bad.write(b"x")
    os.symlink(b"setup.exe", os.path.join(folder, raw + b".lnk"))
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 1
    _assert_safe(result.stderr, shown)
    lines = result.stderr.splitlines()
    assert len(lines) == 2, f"one line per message: {lines}"
    assert lines[0].startswith(b"sfxpack: warning: ") and lines[1].startswith(b"sfxpack: "), lines


@pytest.mark.parametrize("description, raw, shown", NAMES, ids=[n[0] for n in NAMES])
def test_names_from_a_bundle_are_escaped_in_list_and_in_every_refusal(tmp_path, description, raw, shown):
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"MZ"), raw_entry(raw, b"x")))
    bundle = tmp_path / "bundle.exe"
    forced = run_sfxpack("embed", "--no-check", "--execution-level", "asInvoker", "-o", bundle, archive)
    assert forced.returncode == 0 and forced.stderr == b"", forced.stderr
    for command in (["embed", "-o", tmp_path / "refused.exe", archive], ["list", bundle], ["verify", bundle],
                    ["extract", bundle, tmp_path / "out"]):
        result = run_sfxpack(*command)
        _assert_safe(result.stdout + result.stderr, shown)
        assert all(line.startswith(b"sfxpack: ") for line in result.stderr.splitlines()), result.stderr
    assert len(run_sfxpack("list", bundle).stdout.splitlines()) == 2, "one line per entry"


def test_command_line_words_are_escaped_in_usage_errors():
    result = run_sfxpack("frob\x1b[2Jnicate")
    assert result.returncode == 2
    _assert_safe(result.stderr, b"unknown command 'frob\\x1b[2Jnicate'")
