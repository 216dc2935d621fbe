"""Archives made elsewhere: embed checks them, verify and extract refuse malformed or hostile ones."""
import re

import pefile
import pytest

from conftest import (LAUNCHER, TICKS_AT_1970, arcdata_of, leftovers, make_payload, raw_archive, raw_entry,
                      run_sfxpack, text)

WELL_FORMED = raw_archive(raw_entry(b"setup.exe", b"MZ installer"), raw_entry(b"\x95\x5c\\x.txt", b"table"),
                          raw_entry(b"empty", b""))

# (description, archive, entry, archive offset, what the message says)
MALFORMED = [
    ("TotalLength larger than the resource", raw_archive(raw_entry(b"a", b"abc"), total=100), 0, 0,
     "TotalLength is 100 but the archive holds 26 bytes"),
    ("NameLength 0", raw_archive(raw_entry(b"a", b"1"), raw_entry(b"", name_length=0)), 2, 24,
     "NameLength is 0, outside 1 to 259"),
    ("NameLength 260", raw_archive(raw_entry(b"n" * 260)), 1, 4, "NameLength is 260"),
    ("zero byte in a name", raw_archive(raw_entry(b"a\0b")), 1, 4, "its name holds a zero byte at position 1"),
    ("data beyond TotalLength", raw_archive(raw_entry(b"a", b"xyz", data_size=1000)), 1, 4,
     "DataSize is 1000 but only 3 bytes remain before TotalLength"),
    ("a stray byte behind the last entry", raw_archive(raw_entry(b"a", b"b")) + b"!", 0, 0,
     "TotalLength is 24 but the archive holds 25 bytes"),
    ("a name that climbs out of the target", raw_archive(raw_entry(b"ok"), raw_entry(b"..\\evil.txt")), 2, 24,
     "'..' component"),
    ("a name from the root of the drive", raw_archive(raw_entry(b"\\Windows\\evil.dll")), 1, 4,
     "begins with a backslash"),
    ("a drive letter", raw_archive(raw_entry(b"C:\\evil.txt")), 1, 4, "holds ':'"),
    ("names that differ only in case", raw_archive(raw_entry(b"A.txt"), raw_entry(b"a.TXT")), 2, 27,
     "differs only in case from that of entry 1 'A.txt'"),
    ("a name stored twice", raw_archive(raw_entry(b"a.txt"), raw_entry(b"a.txt")), 2, 27,
     "is stored twice; the first is entry 1"),
    ("a device name in a folder", raw_archive(raw_entry(b"sub\\CON")), 1, 4,
     "entry 1 'sub\\CON' at archive offset 4 (file offset "),
    ("a device name in a folder, the rest of the message", raw_archive(raw_entry(b"sub\\CON")), 1, 4,
     "the name holds 'CON', a device name on Windows"),
    ("a device name alone", raw_archive(raw_entry(b"COM0")), 1, 4, "the name is a device name on Windows"),
    ("a console device", raw_archive(raw_entry(b"conout$.txt")), 1, 4, "the name is a device name on Windows"),
    # Windows' SetFileTime refuses a FILETIME with the top bit set: the launcher would leave the time of unpacking.
    ("a time at 2^63", raw_archive(raw_entry(b"ok"), raw_entry(b"late", ticks=2**63)), 2, 24,
     "its LastWriteTime 9223372036854775808 is not a file time"),
    ("the latest time of all", raw_archive(raw_entry(b"late", ticks=2**64 - 1)), 1, 4, "is not a file time"),
]


@pytest.fixture
def write_archive(tmp_path):
    def write(data, name="archive.bin"):
        path = tmp_path / name
        path.write_bytes(data)
        return path
    return write


def embedded(tmp_path, archive_path, *options):
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("embed", *options, "-o", bundle, archive_path)
    return result, bundle


def test_embed_puts_a_well_formed_archive_in_as_it_is(tmp_path, write_archive):
    result, bundle = embedded(tmp_path, write_archive(WELL_FORMED))
    assert result.returncode == 0, text(result.stderr)
    assert arcdata_of(bundle) == WELL_FORMED
    image = pefile.PE(str(bundle))
    assert image.OPTIONAL_HEADER.CheckSum == image.generate_checksum()
    listing = text(run_sfxpack("list", bundle).stdout).splitlines()
    assert [line.split("  ")[-1] for line in listing] == ["setup.exe", "表\\x.txt", "empty"]
    assert run_sfxpack("verify", bundle).returncode == 0


@pytest.mark.parametrize("description, archive, entry, offset, message", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_archive_is_refused_by_embed_and_verify_with_its_entry_and_offset(
        tmp_path, write_archive, description, archive, entry, offset, message):
    path = write_archive(archive)
    where = re.compile((rf"entry {entry}( '[^']*')? at " if entry else ": ") + rf"archive offset {offset} \(file offset \d+\)")
    refused, bundle = embedded(tmp_path, path)
    assert refused.returncode == 1, description
    assert f"sfxpack: {path}: " in text(refused.stderr) and message in text(refused.stderr), text(refused.stderr)
    assert where.search(text(refused.stderr)), text(refused.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []

    forced, bundle = embedded(tmp_path, path, "--no-check")
    assert forced.returncode == 0, text(forced.stderr)
    assert arcdata_of(bundle) == archive, "--no-check embeds the bytes as they are"

    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == 1, description
    lines = text(verified.stderr).splitlines()
    assert len(lines) == 1, lines
    assert lines[0].startswith(f"sfxpack: {bundle}: ") and message in lines[0] and where.search(lines[0]), lines[0]
    quoted = re.findall(r"'[^']*'", lines[0])
    assert len(quoted) == len(set(quoted)), f"a name is quoted twice: {lines[0]}"


@pytest.mark.parametrize("hostile", [b"..\\escaped.txt", b"inside\\..\\..\\escaped.txt", b"\\rooted.txt",
                                     b"C:\\escaped.txt", b"a/../../escaped.txt"])
def test_extract_never_writes_outside_its_folder(tmp_path, write_archive, hostile):
    archive = raw_archive(raw_entry(b"harmless.txt", b"first"), raw_entry(hostile, b"evil"))
    result, bundle = embedded(tmp_path, write_archive(archive), "--no-check")
    assert result.returncode == 0, text(result.stderr)
    target = tmp_path / "deep" / "target"
    target.parent.mkdir()
    extracted = run_sfxpack("extract", bundle, target)
    assert extracted.returncode == 1
    assert "entry 2" in text(extracted.stderr) and "nothing was extracted" in text(extracted.stderr)
    assert not target.exists(), "nothing is written, not even the harmless first entry"
    assert sorted(p.name for p in tmp_path.rglob("*escaped*")) == []
    assert not (tmp_path / "deep" / "escaped.txt").exists()


def test_extract_refuses_a_time_that_is_no_file_time_and_writes_nothing(tmp_path, write_archive):
    archive = raw_archive(raw_entry(b"first.txt", b"1"), raw_entry(b"late.txt", b"2", ticks=2**63))
    result, bundle = embedded(tmp_path, write_archive(archive), "--no-check")
    assert result.returncode == 0, text(result.stderr)
    target = tmp_path / "target"
    extracted = run_sfxpack("extract", bundle, target)
    assert extracted.returncode == 1
    assert "entry 2 'late.txt'" in text(extracted.stderr) and "not a file time" in text(extracted.stderr)
    assert not target.exists()


def test_archive_without_entries_is_said_to_unpack_nothing(tmp_path, write_archive):
    path = write_archive(raw_archive())
    result, bundle = embedded(tmp_path, path)
    assert result.returncode == 0, text(result.stderr)
    nothing = "holds no files: the bundle would unpack nothing"
    assert f"sfxpack: warning: {path}: {nothing}" in text(result.stderr), text(result.stderr)
    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == 0 and f"sfxpack: warning: {bundle}: {nothing}" in text(verified.stderr), \
        text(verified.stderr)
    assert nothing not in text(embedded(tmp_path, write_archive(WELL_FORMED))[0].stderr)


def test_extract_refuses_a_folder_that_is_not_empty(tmp_path, write_archive):
    result, bundle = embedded(tmp_path, write_archive(WELL_FORMED))
    target = make_payload(tmp_path / "target", {"setup.exe": b"mine"})
    extracted = run_sfxpack("extract", bundle, target)
    assert extracted.returncode == 1
    assert f"sfxpack: {target}: is not empty" in text(extracted.stderr)
    assert (target / "setup.exe").read_bytes() == b"mine"


def test_verify_finds_a_bundle_whose_bytes_changed(tmp_path, write_archive):
    result, bundle = embedded(tmp_path, write_archive(WELL_FORMED))
    data = bytearray(bundle.read_bytes())
    at = bytes(data).index(b"MZ installer")
    data[at] ^= 0xFF
    bundle.write_bytes(data)
    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == 1
    assert "checksum" in text(verified.stderr) and len(text(verified.stderr).splitlines()) == 1, text(verified.stderr)


def test_launcher_without_an_archive_is_not_a_bundle():
    for command in ("verify", "list"):
        result = run_sfxpack(command, LAUNCHER)
        assert result.returncode == 1
        assert f"sfxpack: {LAUNCHER}: carries no ARCDATA resource" in text(result.stderr)


def test_names_are_shown_in_the_code_page_the_bundle_was_made_for(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "café.txt": b"c"})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "--codepage", "1252", "-o", bundle, root).returncode == 0
    western = run_sfxpack("list", "--codepage", "1252", bundle)
    assert "café.txt" in text(western.stdout) and western.stderr == b""
    # 0xE9 followed by '.' is not Shift-JIS: shown escaped, with a hint.
    japanese = run_sfxpack("list", bundle)
    assert japanese.returncode == 0
    assert "caf\\xe9.txt" in text(japanese.stdout)
    assert "--codepage" in text(japanese.stderr)
    assert run_sfxpack("verify", bundle).returncode == 1, "verify judges names in the code page it is given"
    assert run_sfxpack("verify", "--codepage=1252", bundle).returncode == 0
    out = tmp_path / "out"
    assert run_sfxpack("extract", "--codepage", "1252", bundle, out).returncode == 0
    assert (out / "café.txt").read_bytes() == b"c"


def test_list_shows_attributes_as_letters_and_times_in_utc(tmp_path, write_archive):
    ticks = TICKS_AT_1970 + 1700000000 * 10**7 + 1234567
    archive = raw_archive(raw_entry(b"all", b"12345", attributes=0x27, ticks=ticks),
                          raw_entry(b"other", b"", attributes=0x80, ticks=TICKS_AT_1970))
    result, bundle = embedded(tmp_path, write_archive(archive))
    assert result.returncode == 0, text(result.stderr)
    assert text(run_sfxpack("list", bundle).stdout).splitlines() == [
        "5  RHSA  2023-11-14 22:13:20.1234567  all",
        "0  ----+0x80  1970-01-01 00:00:00.0000000  other",
    ]


def test_list_reports_a_layout_fault_after_the_entries_before_it(tmp_path, write_archive):
    archive = raw_archive(raw_entry(b"good.txt", b"ok"), raw_entry(b"bad", b"x", data_size=99))
    result, bundle = embedded(tmp_path, write_archive(archive), "--no-check")
    listed = run_sfxpack("list", bundle)
    assert listed.returncode == 1
    assert text(listed.stdout).splitlines()[0].endswith("good.txt")
    assert len(text(listed.stdout).splitlines()) == 1
    assert "entry 2 'bad' at archive offset 32" in text(listed.stderr)
