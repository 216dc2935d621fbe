"""What create says of a setup.exe that the launcher's CreateProcess cannot start (a DLL, an EFI image, a
program for another machine) or will not start at the level given for the bundle, and of a uiAccess
program, which Windows refuses from the work directory: each a warning that names what the file is."""
import pytest

from conftest import besides_the_level_decision, make_payload, run_sfxpack, text
from pe_fixtures import installer_manifest, pe_image

CANNOT_START = [
    ("a DLL", pe_image(32, characteristics=0x2102), "setup.exe is a DLL, not a program"),
    ("a 64-bit DLL", pe_image(64, characteristics=0x2022), "setup.exe is a DLL, not a program"),
    ("an EFI application", pe_image(64, subsystem=10), "setup.exe is an EFI application (subsystem 10)"),
    ("an EFI boot service driver", pe_image(64, subsystem=11), "setup.exe is an EFI boot service driver"),
    ("a native program", pe_image(32, subsystem=1), "setup.exe is a native program (subsystem 1)"),
    ("an ARM64 program", pe_image(64, machine=0xAA64), "setup.exe is an ARM64 program: CreateProcess starts it "
                                                        "only on Windows for ARM"),
    ("an Itanium program", pe_image(64, machine=0x200), "built for the machine 0x0200, neither x86 nor x64"),
]


@pytest.mark.parametrize("what, setup, words", CANNOT_START, ids=[c[0] for c in CANNOT_START])
@pytest.mark.parametrize("level", [[], ["--execution-level", "requireAdministrator"]], ids=["auto", "given"])
def test_a_setup_exe_createprocess_cannot_start_is_named_for_what_it_is(tmp_path, what, setup, words, level):
    root = make_payload(tmp_path / "payload", {"setup.exe": setup})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", *level, root)
    assert result.returncode == 0, f"{what}: {text(result.stderr)}"
    warnings = besides_the_level_decision(result.stderr)
    assert len(warnings) == 1 and words in warnings[0] and "fail to start it (exit status 2)" in warnings[0], \
        f"{what}: {text(result.stderr)}"


@pytest.mark.parametrize("program, words", [(pe_image(32), []), (pe_image(64), []),
                                             (pe_image(32, subsystem=3), ["setup.exe is a console program"])],
                         ids=["32-bit GUI", "64-bit GUI", "console"])
def test_an_ordinary_program_gets_no_such_word(tmp_path, program, words):
    # A console program starts; what it shows the user is a warning of its own.
    root = make_payload(tmp_path / "payload", {"setup.exe": program})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    warnings = besides_the_level_decision(result.stderr)
    assert result.returncode == 0 and len(warnings) == len(words), text(result.stderr)
    assert all(w in warning and "fail to start" not in warning for w, warning in zip(words, warnings)), \
        text(result.stderr)


def manifest_file(tmp_path, level):
    path = tmp_path / "given.manifest"
    path.write_bytes(installer_manifest(level).replace(b'name="Maker.Setup"', b'name="Maker.Bundle"'))
    return path


@pytest.mark.parametrize("how", ["option", "manifest"])
@pytest.mark.parametrize("given, asked, warned", [
    ("asInvoker", "requireAdministrator", True),
    ("highestAvailable", "requireAdministrator", True),
    ("asInvoker", "highestAvailable", True),
    ("requireAdministrator", "asInvoker", False),
    ("highestAvailable", "highestAvailable", False),
])
def test_a_given_level_below_what_setup_exe_asks_is_warned_naming_both(tmp_path, how, given, asked, warned):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32, manifest=installer_manifest(asked))})
    choice = ["--execution-level", given] if how == "option" else ["--manifest", manifest_file(tmp_path, given)]
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", *choice, root)
    assert result.returncode == 0, text(result.stderr)
    warnings = besides_the_level_decision(result.stderr)
    if not warned:
        assert warnings == [], text(result.stderr)
        return
    assert len(warnings) == 1, text(result.stderr)
    assert f"makes the bundle run {given}, but setup.exe will need {asked}" in warnings[0], warnings[0]
    assert "ERROR_ELEVATION_REQUIRED (740)" in warnings[0], warnings[0]
    assert ("--execution-level " + given if how == "option" else "the manifest of ") in warnings[0], warnings[0]


def test_uiaccess_in_setup_exe_is_warned_and_the_bundle_asks_none(tmp_path):
    manifest = installer_manifest("asInvoker").replace(b'uiAccess="false"', b'uiAccess="true"')
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32, manifest=manifest)})
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    warnings = besides_the_level_decision(result.stderr)
    assert len(warnings) == 1 and 'asks uiAccess="true"' in warnings[0] and "secure location" in warnings[0], \
        text(result.stderr)
    assert b'uiAccess="false"' in bundle.read_bytes()


def test_a_manifest_naming_no_level_gets_the_installer_detection_warning_as_none_does(tmp_path):
    root = make_payload(tmp_path / "payload", {"readme.txt": b"r"})
    none = run_sfxpack("create", "-o", tmp_path / "setup-none.exe", "--execution-level", "none", root)
    assert "Windows' installer detection will demand elevation" in text(none.stderr), text(none.stderr)
    given = run_sfxpack("create", "-o", tmp_path / "setup-given.exe", "--manifest", manifest_file(tmp_path, None), root)
    assert given.returncode == 0, text(given.stderr)
    assert "carries a manifest that names no execution level, and its file name holds \"setup\"" in \
        text(given.stderr), text(given.stderr)
