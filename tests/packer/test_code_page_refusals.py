"""Characters and stored bytes that glibc's iconv and Windows convert differently are refused like any name
the code page cannot hold, so the Linux and the Windows sfxpack never make different bytes or names.
The examples come from the measured table (packer/README.md, "Characters the two builds refuse")."""
import pytest

from conftest import leftovers, make_payload, raw_archive, raw_entry, run_sfxpack, text


@pytest.mark.parametrize("codepage, name, character", [
    ("950", "a\u2550b.txt", "\u2550"),    # BOX DRAWINGS DOUBLE HORIZONTAL: A2A4 by iconv, F9F9 by Windows
    ("864", "100%.txt", "%"),             # Windows' 864 has the ASCII percent sign, iconv's the Arabic one
    ("1258", "\u00C3.txt", "\u00C3"),     # A WITH TILDE: letter and accent by iconv, refused by Windows
    ("1258", "ca\u0301.txt", "\u0301"),   # a combining accent, which iconv joins with the letter before it
])
def test_create_refuses_a_name_the_two_builds_would_store_differently(tmp_path, codepage, name, character):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", name: b"data"})
    result = run_sfxpack("create", "--codepage", codepage, "-o", tmp_path / "bundle.exe", root)
    stderr = text(result.stderr)
    assert result.returncode == 1, stderr
    assert f"sfxpack: {root / name}: its name " in stderr, f"the message must name the file: {stderr}"
    assert f"holds '{character}', which code page {codepage} cannot represent" in stderr, stderr
    assert leftovers(tmp_path, "bundle.exe") == []


@pytest.mark.parametrize("codepage, name", [
    ("950", "a\u2551b.txt"),    # BOX DRAWINGS DOUBLE VERTICAL, F9F8 on both
    ("864", "cost$.txt"),
    ("1258", "\u00C2.txt"),     # A WITH CIRCUMFLEX, C2 on both
])
def test_create_keeps_the_neighbours_that_both_builds_store_alike(tmp_path, codepage, name):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", name: b"data"})
    result = run_sfxpack("create", "--codepage", codepage, "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)


@pytest.mark.parametrize("codepage, stored, shown", [
    ("1258", b"A\xec.txt", "A\\xec.txt"),     # iconv reads A WITH ACUTE, Windows A and a combining acute
    ("950", b"\xfa\x40.txt", "\\xfa@.txt"),   # Windows reads a private-use character, iconv nothing
])
def test_stored_bytes_the_two_builds_read_differently_are_listed_escaped_and_not_extracted(
        tmp_path, codepage, stored, shown):
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"MZ"), raw_entry(stored, b"data")))
    bundle = tmp_path / "bundle.exe"
    embedded = run_sfxpack("embed", "--codepage", codepage, "-o", bundle, archive)
    assert embedded.returncode == 1 and "entry 2" in text(embedded.stderr), text(embedded.stderr)
    assert run_sfxpack("embed", "--no-check", "-o", bundle, archive).returncode == 0

    listed = run_sfxpack("list", "--codepage", codepage, bundle)
    assert listed.returncode == 0 and shown in text(listed.stdout), text(listed.stdout)
    assert f"not text in code page {codepage}" in text(listed.stderr)
    extracted = run_sfxpack("extract", "--codepage", codepage, bundle, tmp_path / "out")
    assert extracted.returncode == 1 and f"entry 2 '{shown}'" in text(extracted.stderr), text(extracted.stderr)
    assert not (tmp_path / "out").exists(), "nothing is extracted from a bundle with such a name"
    verified = run_sfxpack("verify", "--codepage", codepage, bundle)
    assert verified.returncode == 1 and "entry 2" in text(verified.stderr)


@pytest.mark.parametrize("codepage", ["20127", "1047", "28591", "720"])
def test_code_pages_beyond_the_ansi_and_oem_ones_both_builds_know_are_refused_with_the_list(tmp_path, codepage):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x"})
    result = run_sfxpack("create", "--codepage", codepage, "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 2
    assert f"code page {codepage} is not known to sfxpack" in text(result.stderr)
    assert "874, 932, 936, 949, 950, 1250" in text(result.stderr), "the message names the code pages to choose"
