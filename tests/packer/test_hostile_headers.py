"""Files whose headers reach the far end of their fields, made sparse here: each command that reads a
program refuses one by name, where it once died of a wrapped 32-bit sum (SIGSEGV, or a page fault under
wine64); and a program of 65,535 sections, whose resource tables are found by halving."""
import pytest

from conftest import make_payload, run_sfxpack, text
from pe_fixtures import many_sections_image, write_far_header_file


@pytest.fixture(scope="module")
def far_header(tmp_path_factory):
    path = tmp_path_factory.mktemp("far") / "far.exe"
    write_far_header_file(path)
    return path


@pytest.mark.parametrize("command", ["list", "info", "verify", "extract", "create --stub"])
def test_a_pe_header_near_4_gib_is_refused_by_name(tmp_path, far_header, command):
    if command == "extract":
        args = ["extract", far_header, tmp_path / "out"]
    elif command == "create --stub":
        args = ["create", "-o", tmp_path / "bundle.exe", "--stub", far_header,
                make_payload(tmp_path / "payload", {"a.txt": b"a"})]
    else:
        args = [command, far_header]
    result = run_sfxpack(*args)
    assert result.returncode == 1, f"{command}: exit {result.returncode}: {text(result.stderr)}"
    assert "far.exe" in text(result.stderr) and "section table lies beyond the end" in text(result.stderr), \
        f"{command}: {text(result.stderr)}"
    assert not (tmp_path / "bundle.exe").exists() and not (tmp_path / "out").exists()


def test_a_setup_exe_of_65535_sections_is_probed(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": many_sections_image()})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0, text(result.stderr)
    # Its tree holds no manifest: a 32-bit program without one, whose name installer detection takes.
    assert "execution level requireAdministrator: setup.exe is a 32-bit program" in text(result.stderr), \
        text(result.stderr)
