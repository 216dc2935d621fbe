"""sfxpack given what a careless caller gives it: an output that is not a bundle, an output inside the payload,
operands that are not regular files, an output stream that cannot be written, and files it cannot read."""
import os
import shutil
import socket
import stat
import subprocess
from pathlib import Path

import pytest
from pe_fixtures import pe_image

from conftest import (LAUNCHER, SFXPACK, besides_the_level_decision, leftovers, make_payload, raw_archive,
                      raw_entry, run_sfxpack, text, with_system_error)

NO_SPACE = "No space left on device"


def special_file(kind, path):
    """Makes a file of `kind` at `path` (never touching the system's own devices) and returns its mode test."""
    if kind == "FIFO (named pipe)":
        os.mkfifo(path)
        return stat.S_ISFIFO
    if kind == "socket":
        server = socket.socket(socket.AF_UNIX)
        server.bind(str(path))
        server.close()  # the name stays; nobody listens, as with a stale socket
        return stat.S_ISSOCK
    if kind == "character device":
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # the same device as /dev/null
        return stat.S_ISCHR
    if kind == "block device":
        os.mknod(path, stat.S_IFBLK | 0o600, os.makedev(7, 0))  # a loop device node
        return stat.S_ISBLK
    if kind == "folder":
        path.mkdir()
        return stat.S_ISDIR
    if kind == "symbolic link":
        shutil.copy(LAUNCHER, path.with_name("real.exe"))
        path.symlink_to("real.exe")
        return stat.S_ISLNK
    raise AssertionError(kind)


UNIX_FILES = pytest.mark.posix_only(reason="FIFOs, sockets and device nodes are Unix files; a Windows program "
                                            "under Wine sees none of them as such")
UNIX_LINKS = pytest.mark.posix_only(reason="Wine shows a symbolic link as the file it points to, not as a "
                                           "reparse point")
SPECIAL_KINDS = [pytest.param(kind, marks=UNIX_FILES) for kind in
                 ("FIFO (named pipe)", "socket", "character device", "block device")] + \
                ["folder", pytest.param("symbolic link", marks=UNIX_LINKS)]


def bundle_command(command, tmp_path, target, *extra):
    """A create or embed run that writes `target`."""
    if command == "create":
        return ["create", *extra, "-o", target, tmp_path / "payload"]
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"x")))
    return ["embed", *extra, "-o", target, archive]


@pytest.fixture
def payload(tmp_path):
    return make_payload(tmp_path / "payload", {"setup.exe": pe_image(32), "sub/data.bin": b"data"})


@pytest.mark.parametrize("command", ["create", "embed"])
@pytest.mark.parametrize("kind", SPECIAL_KINDS)
def test_output_that_is_not_a_file_is_refused_and_left_as_it_is(tmp_path, payload, command, kind):
    target = tmp_path / "bundle.exe"
    is_kind = special_file(kind, target)
    result = run_sfxpack(*bundle_command(command, tmp_path, target, "--force"))
    assert result.returncode == 1, text(result.stderr)
    assert f"sfxpack: {target}: is a {kind}, not a bundle" in text(result.stderr), text(result.stderr)
    assert is_kind(target.lstat().st_mode), f"the {kind} must still be there, not replaced"
    assert [name for name in os.listdir(tmp_path) if name.startswith(".bundle.exe")] == [], "no temporary file"
    if kind == "symbolic link":
        assert (tmp_path / "real.exe").read_bytes() == LAUNCHER.read_bytes(), "the link's target must be untouched"


@pytest.mark.parametrize("command", ["create", "embed"])
@pytest.mark.parametrize("content", [b"my notes, not a program", b"", b"MZ but no PE header" + bytes(64)],
                         ids=["text", "empty", "MZ without PE"])
def test_existing_file_that_is_not_a_program_is_replaced_only_with_force(tmp_path, payload, command, content):
    target = tmp_path / "notes.txt"
    target.write_bytes(content)
    refused = run_sfxpack(*bundle_command(command, tmp_path, target))
    assert refused.returncode == 1, text(refused.stderr)
    assert f"sfxpack: {target}: exists and is not a program or a bundle" in text(refused.stderr)
    assert "--force replaces it" in text(refused.stderr)
    assert target.read_bytes() == content, "the file must be left as it was"
    assert leftovers(tmp_path, "notes.txt") == ["notes.txt"], "no temporary file"

    forced = run_sfxpack(*bundle_command(command, tmp_path, target, "--force"))
    assert forced.returncode == 0, text(forced.stderr)
    assert target.read_bytes()[:2] == b"MZ", "--force must replace it with the bundle"


@pytest.mark.parametrize("command", ["create", "embed"])
def test_existing_program_or_bundle_is_replaced_without_force(tmp_path, payload, command):
    target = tmp_path / "bundle.exe"
    shutil.copy(LAUNCHER, target)  # any program counts
    first = run_sfxpack(*bundle_command(command, tmp_path, target))
    assert first.returncode == 0, text(first.stderr)
    assert target.read_bytes() != LAUNCHER.read_bytes()
    again = run_sfxpack(*bundle_command(command, tmp_path, target))  # a previous bundle
    assert again.returncode == 0, text(again.stderr)


@pytest.mark.parametrize("cwd, output, operand", [
    ("payload", "setup.exe", "."),                                    # the payload's own installer
    ("payload", "bundle.exe", "."),
    (".", "payload/sub/bundle.exe", "payload"),
    (".", "payload/sub/../bundle.exe", "payload/sub/.."),            # ".." on both sides
    (".", "elsewhere/../payload/bundle.exe", "payload/"),
    pytest.param(".", "into-payload/bundle.exe", "payload", marks=UNIX_LINKS),   # a link to the payload
    pytest.param(".", "payload/bundle.exe", "into-payload", marks=UNIX_LINKS),   # the payload named through a link
    pytest.param(".", "into-sub/bundle.exe", "payload", marks=UNIX_LINKS),       # a link to a folder inside it
    pytest.param(".", "mounted/sub/bundle.exe", "payload",                       # the same folder under another path
                 marks=pytest.mark.posix_only(reason="a bind mount is made with Unix mount")),
])
def test_output_inside_the_payload_is_refused_before_anything_is_written(tmp_path, payload, cwd, output, operand):
    (tmp_path / "elsewhere").mkdir()
    (tmp_path / "into-payload").symlink_to("payload")
    (tmp_path / "into-sub").symlink_to("payload/sub")
    if output.startswith("mounted"):
        if os.geteuid() != 0:
            pytest.skip("a bind mount needs root")
        (tmp_path / "mounted").mkdir()
        subprocess.run(["mount", "--bind", str(payload), str(tmp_path / "mounted")], check=True)
    try:
        # --force and a real program as setup.exe: only this check may stop the run.
        shutil.copy(LAUNCHER, payload / "setup.exe")
        before = sorted((path, path.read_bytes()) for path in payload.rglob("*") if path.is_file())
        result = run_sfxpack("create", "--force", "-o", output, operand, cwd=tmp_path / cwd)
    finally:
        if output.startswith("mounted"):
            subprocess.run(["umount", str(tmp_path / "mounted")], check=True)
    assert result.returncode == 1, text(result.stderr)
    assert f"sfxpack: {output}: lies inside the payload folder {operand}" in text(result.stderr), text(result.stderr)
    after = sorted((path, path.read_bytes()) for path in payload.rglob("*") if path.is_file())
    assert after == before, "nothing may be written into the payload"
    assert not any(name.startswith(".") for _, _, names in os.walk(payload) for name in names), "no temporary file"


def test_output_beside_the_payload_under_a_similar_name_is_written(tmp_path, payload):
    # "payload2" starts with "payload" but lies outside it.
    (tmp_path / "payload2").mkdir()
    for output in (tmp_path / "payload2" / "bundle.exe", tmp_path / "payload.exe"):
        result = run_sfxpack("create", "-o", output, payload)
        assert result.returncode == 0, f"{output}: {text(result.stderr)}"
        assert output.exists()


@UNIX_LINKS
def test_output_through_a_link_inside_the_payload_to_a_folder_outside_is_written(tmp_path, payload):
    # A link inside the payload is never followed, so what it leads to is no part of the payload.
    (tmp_path / "outside").mkdir()
    (payload / "link-out").symlink_to(tmp_path / "outside")
    output = payload / "link-out" / "b.exe"
    result = run_sfxpack("create", "-o", output, payload)
    assert result.returncode == 0, f"{output}: {text(result.stderr)}"
    assert (tmp_path / "outside" / "b.exe").exists()


def operand_runs(tmp_path, special):
    """Every place where sfxpack reads a file that the caller names, with `special` in that place."""
    bundle = tmp_path / "good.exe"
    archive = tmp_path / "archive.bin"
    return {
        "list": ["list", special],
        "verify": ["verify", special],
        "extract": ["extract", special, tmp_path / "out"],
        "embed": ["embed", "-o", tmp_path / "new.exe", special],
        "create --stub": ["create", "--stub", special, "-o", tmp_path / "new.exe", tmp_path / "payload"],
        "embed --stub": ["embed", "--stub", special, "-o", tmp_path / "new.exe", archive],
    }, bundle, archive


@pytest.mark.parametrize("kind", [*(pytest.param(kind, marks=UNIX_FILES) for kind in
                                    ("FIFO (named pipe)", "socket", "character device")), "folder"])
@pytest.mark.parametrize("place", ["list", "verify", "extract", "embed", "create --stub", "embed --stub"])
def test_operand_that_is_not_a_regular_file_is_refused_without_waiting(tmp_path, payload, place, kind):
    special = tmp_path / "special"
    special_file(kind, special)
    runs, bundle, archive = operand_runs(tmp_path, special)
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"x")))
    try:
        # A FIFO that is opened for reading waits for a writer: a hang shows as the timeout here.
        result = subprocess.run([str(SFXPACK), *map(str, runs[place])], capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{place} waited on a {kind}")
    assert result.returncode == 1, text(result.stderr)
    assert f"sfxpack: {special}: is a {kind}, not a regular file" in text(result.stderr), text(result.stderr)
    assert not (tmp_path / "out").exists() and not (tmp_path / "new.exe").exists()


@pytest.mark.parametrize("arguments", [["--help"], ["--version"], ["create", "--help"], ["list", "{bundle}"]])
def test_output_that_cannot_be_written_is_one_error(tmp_path, payload, arguments):
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "-o", bundle, payload).returncode == 0
    with open("/dev/full", "wb") as full:
        result = subprocess.run([str(SFXPACK), *[a.format(bundle=bundle) for a in arguments]], stdout=full,
                                stderr=subprocess.PIPE, timeout=60)
    assert result.returncode == 1, text(result.stderr)
    lines = text(result.stderr).splitlines()
    expected = with_system_error("sfxpack: standard output: cannot be written: ", NO_SPACE)
    assert len(lines) == 1 and expected.fullmatch(lines[0]), lines


@pytest.mark.parametrize("command", ["create", "verify"])
def test_command_that_prints_nothing_does_not_mind_a_closed_standard_output(tmp_path, payload, command):
    bundle = tmp_path / "bundle.exe"
    if command == "verify":
        assert run_sfxpack("create", "-o", bundle, payload).returncode == 0
    arguments = ["create", "-o", bundle, payload] if command == "create" else ["verify", bundle]
    result = subprocess.run([str(SFXPACK), *map(str, arguments)], stderr=subprocess.PIPE, timeout=60,
                            preexec_fn=lambda: os.close(1))
    assert (result.returncode, besides_the_level_decision(result.stderr)) == (0, []), text(result.stderr)


def run_without_reading_power(*arguments):
    """Runs sfxpack as root would run it, but without the power to read what its modes forbid."""
    prefix = []
    if os.geteuid() == 0:
        prefix = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search",
                  "--inh-caps", "-dac_override,-dac_read_search", "--"]
    return subprocess.run([*prefix, str(SFXPACK), *map(str, arguments)], capture_output=True, timeout=120)


UNIX_PERMISSIONS = pytest.mark.posix_only(reason="reading is denied through Unix permissions; Wine runs as "
                                                  "the file's owner and has no ACLs to deny it")


@UNIX_PERMISSIONS
@pytest.mark.parametrize("alone", ["b/hidden", "z.bin"])
def test_one_unreadable_file_or_folder_alone_fails_the_run(tmp_path, alone):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "b/hidden/inner.txt": b"i", "z.bin": b"z"})
    (root / alone).chmod(0)
    try:
        result = run_without_reading_power("create", "-o", tmp_path / "bundle.exe", root)
    finally:
        (root / alone).chmod(0o755)
    assert result.returncode == 1, "a bundle without the unreadable part must not be made"
    assert text(result.stderr).startswith(f"sfxpack: {root / alone}: cannot be "), text(result.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []


@UNIX_PERMISSIONS
def test_create_names_every_file_it_cannot_store_unreadable_ones_included(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x", "CON": b"device name", "a/locked.bin": b"l",
                                               "b/hidden/inner.txt": b"i", "c/ok.txt": b"ok", "d/unseen.txt": b"u", "z.bin": b"z"})
    # d may be listed but not entered, so its file's status cannot be read.
    for path, mode in ((root / "a" / "locked.bin", 0), (root / "z.bin", 0), (root / "b" / "hidden", 0),
                       (root / "d", 0o444)):
        path.chmod(mode)
    try:
        result = run_without_reading_power("create", "-o", tmp_path / "bundle.exe", root)
    finally:
        (root / "b" / "hidden").chmod(0o755)
        (root / "d").chmod(0o755)
    assert result.returncode == 1, text(result.stderr)
    errors = [line for line in text(result.stderr).splitlines() if not line.startswith("sfxpack: warning:")]
    expected = [f"sfxpack: {root / 'CON'}: its name is a device name on Windows",
                f"sfxpack: {root / 'a/locked.bin'}: cannot be opened: Permission denied",
                f"sfxpack: {root / 'b/hidden'}: cannot be read: Permission denied",
                f"sfxpack: {root / 'd/unseen.txt'}: cannot be examined: Permission denied",
                f"sfxpack: {root / 'z.bin'}: cannot be opened: Permission denied"]
    for line in expected:
        assert sum(error.startswith(line) for error in errors) == 1, f"{line!r} not named once in {errors}"
    assert len(errors) == len(expected), errors
    assert f"{root / 'b'}: holds no files" not in text(result.stderr), "an unreadable folder is not an empty one"
    assert leftovers(tmp_path, "bundle.exe") == []
