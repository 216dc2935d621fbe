"""A bundle with a setup.exe unpacks into the launcher's work directory below %TEMP%: create, embed and
verify refuse names that would not fit there, by the launcher's own rule, for a %TEMP% of 69 bytes unless
--temp-path-length says otherwise."""
import json

import pytest

from conftest import leftovers, make_payload, raw_archive, raw_entry, run_sfxpack, text

ROOM_AT_69 = 252 - 69  # the work directory "%TEMP%SPSnnn", a backslash and the terminator take the rest


def name_of(length, unit="n"):
    """A relative path of `length` bytes in code page 932: folders of 20 bytes, then a file name; `unit` is
    one character repeated ("表" is two bytes, 0x95 0x5C, the second of which separates nothing)."""
    width = len(unit.encode("cp932"))
    parts, left = [], length
    while left > 21:
        parts.append(unit * (19 // width) + "f" * (19 % width))
        left -= 20
    parts.append(unit * (left // width) + "x" * (left % width))
    name = "/".join(parts)
    assert len(name.replace("/", "\\").encode("cp932")) == length
    return name


def folder_of(length):
    return "d" * length + "/x"


# (description, name, fits below a %TEMP% of 69 bytes)
NAMES = [
    ("name of exactly the room", name_of(ROOM_AT_69), True),
    ("name one byte over", name_of(ROOM_AT_69 + 1), False),
    ("Shift-JIS name of exactly the room", name_of(ROOM_AT_69, "表"), True),
    ("Shift-JIS name one byte over", name_of(ROOM_AT_69 + 1, "表"), False),
    ("folder leaving exactly the search suffix", folder_of(ROOM_AT_69 - 4), True),
    ("folder one byte too long for the search suffix", folder_of(ROOM_AT_69 - 3), False),
]


@pytest.mark.parametrize("description, name, fits", NAMES, ids=[n[0] for n in NAMES])
def test_create_and_verify_apply_the_room_rule_to_bundles_with_setup_exe(tmp_path, description, name, fits):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ", name: b"data"})
    bundle = tmp_path / "bundle.exe"
    created = run_sfxpack("create", "-o", bundle, root)
    if fits:
        assert created.returncode == 0, text(created.stderr)
        assert run_sfxpack("verify", bundle).returncode == 0
        return
    assert created.returncode == 1, f"{description} was accepted"
    assert f"sfxpack: {root / name}: " in text(created.stderr)
    assert f"below a %TEMP% of 69 bytes the launcher's work directory leaves room for {ROOM_AT_69}" in text(created.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []

    assert run_sfxpack("create", "--temp-path-length", "0", "-o", bundle, root).returncode == 0, "0 turns it off"
    verified = run_sfxpack("verify", bundle)
    assert verified.returncode == 1, "verify must fail what create refuses"
    assert "leaves room for 183 (shorten it, or see --temp-path-length)" in text(verified.stderr)
    assert run_sfxpack("verify", "--temp-path-length", "0", bundle).returncode == 0
    assert run_sfxpack("verify", "--temp-path-length", "68", bundle).returncode == 0, "one byte shorter %TEMP% fits"
    assert run_sfxpack("create", "--temp-path-length", "68", "-o", bundle, root).returncode == 0


def test_create_names_every_name_that_does_not_fit(tmp_path):
    long_ones = [name_of(190), "x/" + name_of(200), folder_of(181)]
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ", "short.txt": b"", **{n: b"" for n in long_ones}})
    created = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert created.returncode == 1
    lines = text(created.stderr).splitlines()
    assert sorted(line.split(": ")[1] for line in lines) == sorted(str(root / n) for n in long_ones), lines


def test_rule_does_not_apply_without_a_top_level_setup_exe(tmp_path):
    root = make_payload(tmp_path / "payload", {"tool/setup.exe": b"MZ", name_of(250): b"long"})
    bundle = tmp_path / "bundle.exe"
    created = run_sfxpack("create", "-o", bundle, root)
    assert created.returncode == 0, text(created.stderr)
    assert run_sfxpack("verify", bundle).returncode == 0


@pytest.mark.parametrize("files, options", [
    ({}, []),
    ({"setup.exe": b"MZ"}, ["--temp-path-length", "0"]),
], ids=["no setup.exe", "the check turned off"])
def test_folder_the_launcher_could_never_search_is_refused_even_without_the_rule(tmp_path, files, options):
    # The launcher gives a name 259 bytes in a folder of one's choice, and a folder on its way 4 fewer.
    too_long, longest = "a" * 200 + "/" + "b" * 55 + "/x", "a" * 200 + "/" + "c" * 54 + "/x"
    root = make_payload(tmp_path / "payload", {**files, too_long: b"never", longest: b"fits"})
    created = run_sfxpack("create", *options, "-o", tmp_path / "bundle.exe", root)
    assert created.returncode == 1
    assert f"sfxpack: {root / too_long}: it passes through a folder of 256 bytes" in text(created.stderr)
    assert "c" * 54 not in text(created.stderr), "a folder of 255 bytes still fits"
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(*[raw_entry(name.encode(), b"x") for name in ("setup.exe", too_long.replace("/", "\\"))]))
    assert run_sfxpack("embed", "--no-check", "-o", tmp_path / "forced.exe", archive).returncode == 0
    verified = run_sfxpack("verify", "--temp-path-length", "0", tmp_path / "forced.exe")
    assert verified.returncode == 1 and "entry 2 " in text(verified.stderr), text(verified.stderr)


def test_embed_applies_the_rule_unless_told_not_to_check(tmp_path):
    archive = tmp_path / "archive.bin"
    long_name = name_of(ROOM_AT_69 + 1).replace("/", "\\").encode()
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"MZ"), raw_entry(long_name, b"x")))
    refused = run_sfxpack("embed", "-o", tmp_path / "bundle.exe", archive)
    assert refused.returncode == 1 and "entry 2 " in text(refused.stderr), text(refused.stderr)
    assert "leaves room for 183" in text(refused.stderr)
    assert run_sfxpack("embed", "--temp-path-length", "0", "-o", tmp_path / "bundle.exe", archive).returncode == 0


@pytest.mark.parametrize("value, message", [
    ("250", "--temp-path-length 250 leaves the launcher no room for a work directory, so no name could fit; "
            "give at most 249"),
    ("1000", "--temp-path-length 1000 leaves the launcher no room"),
    ("abc", "--temp-path-length takes a number of bytes such as 69, or 0 for no check, not 'abc'"),
    ("-1", "--temp-path-length takes a number of bytes such as 69, or 0 for no check, not '-1'"),
])
def test_temp_path_length_that_no_name_could_fit_is_a_usage_error(tmp_path, value, message):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    for command in (["create", "-o", tmp_path / "bundle.exe", root], ["verify", tmp_path / "bundle.exe"]):
        result = run_sfxpack(command[0], "--temp-path-length", value, *command[1:])
        assert result.returncode == 2, text(result.stderr)
        assert f"sfxpack: {message}" in text(result.stderr)


@pytest.mark.parametrize("name", [name_of(100), name_of(ROOM_AT_69, "表"), folder_of(150)])
def test_info_reports_the_longest_temp_path_that_verify_accepts(tmp_path, name):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"MZ", name: b"data"})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "--temp-path-length", "0", "-o", bundle, root).returncode == 0
    shown = run_sfxpack("info", "--json", bundle)
    assert shown.returncode == 0, text(shown.stderr)
    longest = json.loads(shown.stdout)["longest_temp_path"]
    assert run_sfxpack("verify", "--temp-path-length", str(longest), bundle).returncode == 0, \
        f"info says a %TEMP% of {longest} bytes is tolerated, verify refuses it"
    assert run_sfxpack("verify", "--temp-path-length", str(longest + 1), bundle).returncode == 1, \
        f"verify accepts a %TEMP% of {longest + 1} bytes, longer than info reports"


def test_info_has_no_temp_path_limit_for_a_bundle_without_setup_exe(tmp_path):
    root = make_payload(tmp_path / "payload", {"tool/setup.exe": b"MZ", name_of(200): b"long"})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "-o", bundle, root).returncode == 0
    assert json.loads(run_sfxpack("info", "--json", bundle).stdout)["longest_temp_path"] is None
    # In words: any %TEMP% will do, not none.
    lines = text(run_sfxpack("info", bundle).stdout).splitlines()
    assert "longest %TEMP% path tolerated (bytes): any: without a setup.exe the bundle unpacks only into a folder " \
           "named on its command line" in lines, lines
