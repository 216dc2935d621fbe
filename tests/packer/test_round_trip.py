"""create, then list, extract and verify: every name, byte, time and attribute comes back."""
import os
import re
import struct
from pathlib import Path

import pefile
import pytest

from conftest import (ARCHIVE, LAUNCHER, READ_ONLY, RT_RCDATA, TICKS_AT_1970, arcdata_of, expected_archive,
                      make_payload, parse_archive, resources_of, run_sfxpack, text)

LIST_LINE = re.compile(r"^ *(\d+)  ([R-][H-][S-][A-])  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{7})  (.+)$")


def set_mtime(path, seconds, nanoseconds=0):
    os.utime(path, ns=(seconds * 10**9 + nanoseconds, seconds * 10**9 + nanoseconds))


def listed(bundle, *options):
    result = run_sfxpack("list", *options, bundle)
    assert result.returncode == 0, text(result.stderr)
    rows = []
    for line in text(result.stdout).splitlines():
        match = LIST_LINE.match(line)
        assert match, f"list line not in the documented form: {line!r}"
        rows.append((match[4], match[2], match[3], int(match[1])))
    return rows


@pytest.fixture
def payload(tmp_path):
    root = make_payload(tmp_path / "payload", {
        "setup.exe": b"MZ pretend installer",
        "表/x.txt": "Shift-JIS の中身".encode("utf-8"),
        "sub/deeper/data.bin": bytes(range(256)) * 300,
        "sub/empty.txt": b"",
        "sub/readonly.cfg": b"do not touch",
        "Z-last.txt": b"z",
    })
    set_mtime(root / "setup.exe", 946684800)                # 2000-01-01 00:00:00
    set_mtime(root / "表/x.txt", 1700000000, 123456789)      # a fraction to 100 ns, plus 89 ns lost
    set_mtime(root / "sub/deeper/data.bin", 1234567890, 5 * 100)
    (root / "sub/readonly.cfg").chmod(0o444)
    return root


def test_create_then_list_extract_and_verify_give_back_every_name_byte_time_and_attribute(payload, tmp_path):
    bundle = tmp_path / "bundle.exe"
    created = run_sfxpack("create", "--keep-readonly", "-o", bundle, payload)
    assert created.returncode == 0, text(created.stderr)

    rows = listed(bundle)
    assert [row[0] for row in rows] == ["Z-last.txt", "setup.exe", "sub\\deeper\\data.bin", "sub\\empty.txt",
                                        "sub\\readonly.cfg", "表\\x.txt"]
    by_name = {row[0]: row for row in rows}
    assert by_name["setup.exe"][1:] == ("---A", "2000-01-01 00:00:00.0000000", 20)
    assert by_name["表\\x.txt"][2] == "2023-11-14 22:13:20.1234567"
    assert by_name["sub\\readonly.cfg"][1] == "R--A"
    assert by_name["sub\\empty.txt"][3] == 0

    out = tmp_path / "out"
    extracted = run_sfxpack("extract", bundle, out)
    assert extracted.returncode == 0, text(extracted.stderr)
    for relative in ["setup.exe", "表/x.txt", "sub/deeper/data.bin", "sub/empty.txt", "sub/readonly.cfg", "Z-last.txt"]:
        original, copy = payload / relative, out / relative
        assert copy.read_bytes() == original.read_bytes(), relative
        assert copy.stat().st_mtime_ns == original.stat().st_mtime_ns // 100 * 100, f"{relative}: time not kept to 100 ns"
    assert not (out / "sub/readonly.cfg").stat().st_mode & 0o222, "a read-only entry comes back without write permission"
    assert (out / "setup.exe").stat().st_mode & 0o200

    verified = run_sfxpack("verify", bundle)
    assert (verified.returncode, verified.stdout, verified.stderr) == (0, b"", b""), text(verified.stderr)


@pytest.mark.parametrize("codepage, python_codec, names", [
    ("932", "cp932", ["表/x.txt", "ファイル.txt", "a/b.txt"]),
    ("1252", "cp1252", ["café/naïve.txt", "Ärger.txt", "plain.txt"]),
])
def test_arcdata_holds_exactly_the_archive_laid_out_for_the_files(tmp_path, codepage, python_codec, names):
    root = make_payload(tmp_path / "payload", {name: name.encode() * 3 for name in names} | {"setup.exe": b"x"})
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--codepage", codepage, "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    assert arcdata_of(bundle) == expected_archive(root, python_codec)
    listed_names = [row[0] for row in listed(bundle, "--codepage", codepage)]
    assert sorted(listed_names) == sorted(name.replace("/", "\\") for name in names + ["setup.exe"])


def test_read_only_attribute_is_stored_only_with_keep_readonly(payload, tmp_path):
    for options, expected in (((), ARCHIVE), (("--keep-readonly",), ARCHIVE | READ_ONLY)):
        bundle = tmp_path / f"bundle{len(options)}.exe"
        assert run_sfxpack("create", *options, "-o", bundle, payload).returncode == 0
        attributes = {name: attrs for name, attrs, _, _ in parse_archive(arcdata_of(bundle))}
        assert attributes["sub\\readonly.cfg"] == expected
        assert attributes["setup.exe"] == ARCHIVE, "nothing but the archive bit is guessed for a writable file"


def test_source_date_epoch_gives_byte_identical_bundles(payload, tmp_path):
    epoch = 1600000000
    old_file = payload / "setup.exe"             # 2000: before the epoch, kept as it is
    new_file = payload / "sub/deeper/data.bin"
    bundles = []
    for attempt, later in enumerate((1700000000, 1800000000)):
        set_mtime(new_file, later, 7 * 100)
        bundle = tmp_path / f"bundle{attempt}.exe"
        result = run_sfxpack("create", "-o", bundle, payload, env={"SOURCE_DATE_EPOCH": str(epoch)})
        assert result.returncode == 0, text(result.stderr)
        bundles.append(bundle.read_bytes())
    assert bundles[0] == bundles[1], "the same input with SOURCE_DATE_EPOCH must give the same bytes"

    image = pefile.PE(data=bundles[0])
    assert image.FILE_HEADER.TimeDateStamp == epoch
    times = {name: ticks for name, _, ticks, _ in parse_archive(arcdata_of(tmp_path / "bundle0.exe"))}
    assert times["sub\\deeper\\data.bin"] == epoch * 10**7 + TICKS_AT_1970, "a later time is clamped to the epoch"
    assert times["setup.exe"] == old_file.stat().st_mtime_ns // 100 + TICKS_AT_1970


def test_without_source_date_epoch_the_time_stamp_is_when_the_bundle_was_made(payload, tmp_path):
    import time
    before = int(time.time())
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "-o", bundle, payload).returncode == 0
    stamp = pefile.PE(str(bundle)).FILE_HEADER.TimeDateStamp
    assert before - 1 <= stamp <= int(time.time()) + 1


def test_sfxpack_carries_the_launcher_it_was_built_with(payload, tmp_path):
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "--execution-level", "none", "-o", bundle, payload).returncode == 0
    from_bundle = resources_of(bundle)
    del from_bundle[(RT_RCDATA, "ARCDATA")]
    assert from_bundle == resources_of(LAUNCHER)


def test_repacking_a_bundle_replaces_its_archive(payload, tmp_path):
    first = tmp_path / "first.exe"
    assert run_sfxpack("create", "--execution-level", "none", "-o", first, payload).returncode == 0
    other = make_payload(tmp_path / "other", {"setup.exe": b"second installer", "only-here.txt": b"new"})
    second = tmp_path / "second.exe"
    result = run_sfxpack("create", "--execution-level", "none", "--stub", first, "-o", second, other)
    assert result.returncode == 0, text(result.stderr)
    assert b"warning" not in result.stderr, text(result.stderr)

    assert arcdata_of(second) == expected_archive(other)
    resources = resources_of(second)
    image = pefile.PE(str(second))
    rcdata = next(t for t in image.DIRECTORY_ENTRY_RESOURCE.entries if t.id == RT_RCDATA)
    archives = [(str(n.name), len(n.directory.entries)) for n in rcdata.directory.entries if str(n.name) == "ARCDATA"]
    image.close()
    assert archives == [("ARCDATA", 1)], f"the old archive must be replaced, not kept beside the new one: {archives}"
    del resources[(RT_RCDATA, "ARCDATA")]
    assert resources == resources_of(LAUNCHER), "every other resource is kept byte for byte"
    assert [row[0] for row in listed(second)] == ["only-here.txt", "setup.exe"]
    assert run_sfxpack("verify", second).returncode == 0


def test_repacking_in_place_replaces_the_bundle(payload, tmp_path):
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "-o", bundle, payload).returncode == 0
    other = make_payload(tmp_path / "other", {"setup.exe": b"again"})
    result = run_sfxpack("create", "--stub", bundle, "-o", bundle, other)
    assert result.returncode == 0, text(result.stderr)
    assert arcdata_of(bundle) == expected_archive(other)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bundle.exe", "other", "payload"]


def test_empty_archive_from_another_tool_embeds_lists_nothing_and_verifies(tmp_path):
    # create refuses a payload without files; an archive made elsewhere may still be the four bytes alone.
    (tmp_path / "empty.bin").write_bytes(struct.pack("<I", 4))
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("embed", "-o", bundle, tmp_path / "empty.bin")
    assert result.returncode == 0, text(result.stderr)
    assert arcdata_of(bundle) == struct.pack("<I", 4)
    assert run_sfxpack("list", bundle).stdout == b""
    assert run_sfxpack("verify", bundle).returncode == 0
