"""create --depfile: the rule that Ninja and GNU Make themselves read back, for payload names that need
escaping; the names neither can be given alike refused before anything is written; the depfile written only
with the bundle."""
import os
import shlex
import stat
import subprocess
import time
from pathlib import Path

import pytest

from conftest import LAUNCHER, ON_WINDOWS, SFXPACK, make_payload, run_sfxpack, text
from support.icons import standard_icon

LINUX_NAMES = pytest.mark.posix_only(reason="Windows forbids the character in names, so Wine cannot open "
                                            "such a file")

# Payload folders and names that both readers take, with what in them needs escaping. A payload name that
# Windows forbids is refused by create itself, so those characters reach a depfile only in the payload
# folder's own spelling.
EXPRESSIBLE = [
    pytest.param("payload", "with blank.txt", id="blank"),
    pytest.param("payload", "two  blanks and #hash.txt", id="hash"),
    pytest.param("payload", "cost$5 and $$.txt", id="dollar"),
    pytest.param("payload", "日本語のファイル.txt", id="japanese"),
    pytest.param("payload", "Program Files (x86)/inner {1}, @home!.txt", id="parentheses-in-a-folder"),
    pytest.param("ratio 1:2", "file.txt", id="colon", marks=LINUX_NAMES),
    pytest.param("back\\slash\\\\twice", "file.txt", id="backslashes", marks=LINUX_NAMES),
]


def build_files(folder: Path, payload: str) -> None:
    """build.ninja and Makefile that run sfxpack with --depfile, as a build would."""
    command = f"{shlex.quote(str(SFXPACK))} create --quiet -o bundle.exe --depfile bundle.d {shlex.quote(payload)}"
    if "$" in command:
        raise ValueError("the command would need escaping for Ninja and Make")
    (folder / "build.ninja").write_text("rule pack\n"
                                        f"  command = {command}\n"
                                        "  depfile = bundle.d\n"
                                        "  deps = gcc\n"
                                        "build bundle.exe: pack\n")
    (folder / "Makefile").write_text(f"bundle.exe:\n\t{command}\n-include bundle.d\n")


def tool(folder: Path, *arguments):
    environment = {key: value for key, value in os.environ.items() if not key.startswith("MAKE")}
    environment.pop("SOURCE_DATE_EPOCH", None)
    return subprocess.run(list(arguments), cwd=folder, capture_output=True, env=environment, timeout=600)


def needs_work(folder: Path, reader: str) -> bool:
    if reader == "make":
        return tool(folder, "make", "-q").returncode != 0
    dry = tool(folder, "ninja", "-n")
    assert dry.returncode == 0, text(dry.stdout + dry.stderr)
    return b"no work to do" not in dry.stdout


def build(folder: Path, reader: str) -> None:
    done = tool(folder, reader)
    assert done.returncode == 0, f"{reader} failed: {text(done.stdout + done.stderr)}"


def age_everything(folder: Path) -> None:
    """Dates the bundle and the payload well back, so that what a step changes next is newer than the bundle
    whatever the file system's time resolution."""
    earlier = time.time() - 1000
    for path in folder.rglob("*"):
        os.utime(path, (earlier, earlier), follow_symlinks=False)


@pytest.mark.parametrize("reader", ["ninja", "make"])
@pytest.mark.parametrize("folder, name", EXPRESSIBLE)
def test_build_tool_rebuilds_exactly_when_a_payload_file_or_folder_changes(tmp_path, reader, folder, name):
    files = {"setup.exe": b"MZ stand-in", name: b"escaped", "docs/plain.txt": b"plain"}
    payload = make_payload(tmp_path / folder, files)
    build_files(tmp_path, folder)
    build(tmp_path, reader)
    assert not needs_work(tmp_path, reader), f"{reader}: a second build with nothing changed does work"

    if reader == "ninja":
        recorded = text(tool(tmp_path, "ninja", "-t", "deps", "bundle.exe").stdout).splitlines()[1:]
        folders = {folder} | {f"{folder}/{Path(relative).parent}" for relative in files if "/" in relative}
        assert sorted(line.strip() for line in recorded if line.strip()) == \
            sorted(folders | {f"{folder}/{relative}" for relative in files}), "Ninja read other paths than were packed"

    age_everything(tmp_path)
    (payload / name).touch()
    assert needs_work(tmp_path, reader), f"{reader}: touching {name!r} does not rebuild the bundle"
    build(tmp_path, reader)
    assert not needs_work(tmp_path, reader)

    age_everything(tmp_path)
    (payload / name).parent.joinpath("added.txt").write_bytes(b"new")
    assert needs_work(tmp_path, reader), f"{reader}: adding a file beside {name!r} does not rebuild the bundle"
    build(tmp_path, reader)

    age_everything(tmp_path)
    (payload / name).unlink()
    assert needs_work(tmp_path, reader), f"{reader}: removing {name!r} does not rebuild the bundle"
    build(tmp_path, reader)  # Make must not stop at the prerequisite that is gone
    assert not needs_work(tmp_path, reader)


def test_stub_icon_and_manifest_given_are_prerequisites(tmp_path):
    payload = make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    stub = tmp_path / "stub launcher.exe"
    stub.write_bytes(LAUNCHER.read_bytes())
    icon = tmp_path / "the icon.ico"
    icon.write_bytes(standard_icon())
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", "bundle.d", "--stub", stub.name,
                       "--icon", icon.name, "payload", cwd=tmp_path)
    assert done.returncode == 0, text(done.stderr)
    rule = (tmp_path / "bundle.d").read_text()
    head = rule.split("\n\n")[0]
    assert head.startswith("bundle.exe: \\\n"), rule
    for word in ("stub\\ launcher.exe", "the\\ icon.ico", "payload", "payload/setup.exe"):
        assert f"  {word}" in head, f"{word} is not a prerequisite:\n{rule}"
    assert payload.exists()


REFUSED = [
    pytest.param("payload", "it's.txt", "the character '''", id="quote"),
    pytest.param("payload", "a;b.txt", "the character ';'", id="semicolon"),
    pytest.param("payload", "a=b.txt", "the character '='", id="equals"),
    pytest.param("payload", "100%.txt", "the character '%'", id="percent"),
    pytest.param("payload", "take [1].txt", "the character '['", id="bracket"),
    pytest.param("payload", "a&b.txt", "the character '&'", id="ampersand"),
    pytest.param("payload", "copy (1)", "'(' and a ')' at its end", id="archive-member"),
    pytest.param("~root", "file.txt", "a '~' at its start", id="home-folder"),
    pytest.param("star*", "file.txt", "the character '*'", id="star", marks=LINUX_NAMES),
    pytest.param("tab\there", "file.txt", "a control character", id="tab", marks=LINUX_NAMES),
    pytest.param("back\\ blank", "file.txt", "a backslash before a blank", id="backslash-blank", marks=LINUX_NAMES),
    pytest.param("back\\$", "file.txt", "a backslash before a blank", id="backslash-dollar", marks=LINUX_NAMES),
]


@pytest.mark.parametrize("folder, name, problem", REFUSED)
def test_name_the_depfile_cannot_express_is_refused_and_nothing_is_written(tmp_path, folder, name, problem):
    make_payload(tmp_path / folder, {"setup.exe": b"MZ", name: b"x"})
    (tmp_path / "bundle.d").write_text("bundle.exe: earlier\n")
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", "bundle.d", folder, cwd=tmp_path)
    assert done.returncode == 1, text(done.stderr)
    assert f"cannot be named in a depfile that both Ninja and Make read: its name holds {problem}" in text(done.stderr)
    assert not (tmp_path / "bundle.exe").exists(), "a bundle was written although its depfile could not be"
    assert (tmp_path / "bundle.d").read_text() == "bundle.exe: earlier\n", "the earlier depfile was changed"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["bundle.d", folder]), "a temporary file was left"


@pytest.mark.parametrize("output", ["it's.exe", pytest.param("colon at end:", marks=LINUX_NAMES)])
def test_bundle_name_the_depfile_cannot_express_is_refused(tmp_path, output):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    done = run_sfxpack("create", "-q", "-o", output, "--depfile", "bundle.d", "payload", cwd=tmp_path)
    assert done.returncode == 1, text(done.stderr)
    assert f"{output}: cannot be named in a depfile" in text(done.stderr)
    assert not (tmp_path / output).exists() and not (tmp_path / "bundle.d").exists()


def test_failed_create_writes_no_depfile(tmp_path):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    (tmp_path / "notes.txt").write_text("not a program")
    done = run_sfxpack("create", "-q", "-o", "notes.txt", "--depfile", "bundle.d", "payload", cwd=tmp_path)
    assert done.returncode == 1
    assert not (tmp_path / "bundle.d").exists(), "a depfile was written for a bundle that was not"


def test_depfile_inside_the_payload_is_refused(tmp_path):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", "payload/bundle.d", "payload", cwd=tmp_path)
    assert done.returncode == 1, text(done.stderr)
    assert not (tmp_path / "payload" / "bundle.d").exists() and not (tmp_path / "bundle.exe").exists()


def test_depfile_that_is_the_bundle_is_a_usage_error(tmp_path):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", "bundle.exe", "payload", cwd=tmp_path)
    assert done.returncode == 2, text(done.stderr)
    assert "--depfile and -o name the same file" in text(done.stderr)


POSIX_ONLY = pytest.mark.posix_only(reason="FIFOs, symbolic links and device nodes are the Linux build's")


def make_c_source(path):
    path.write_text("int main(void) { return 0; }\n")
    os.chmod(path, 0o644)


def make_symlink(path):
    (path.parent / "real.d").write_text("real\n")
    path.symlink_to("real.d")


@pytest.mark.parametrize("name, make, force, refusal", [
    pytest.param("main.c", make_c_source, False, "exists and is not a depfile, so it is not replaced", id="source"),
    pytest.param("folder.d", lambda path: path.mkdir(), True, "is a folder, not a depfile", id="folder"),
    pytest.param("link.d", make_symlink, True, "is a symbolic link, not a depfile", id="link", marks=POSIX_ONLY),
    pytest.param("fifo.d", lambda path: os.mkfifo(path), True, "is a FIFO (named pipe), not a depfile", id="fifo",
                 marks=POSIX_ONLY),
    # A node of /dev/full's own in the test's folder: were the guard missing, the real one would be replaced.
    pytest.param("full.d", lambda path: os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 7)), True,
                 "is a character device, not a depfile", id="device",
                 marks=[POSIX_ONLY, pytest.mark.skipif(os.geteuid() != 0, reason="only root makes a device node")]),
])
def test_depfile_target_sfxpack_did_not_write_is_refused_and_no_bundle_is_written(tmp_path, name, make, force,
                                                                                     refusal):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    target = tmp_path / name
    make(target)
    before = sorted(p.name for p in tmp_path.iterdir())
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", target, *(["--force"] if force else []),
                       "payload", cwd=tmp_path)
    assert done.returncode == 1, text(done.stderr)
    assert f"{target}: {refusal}" in text(done.stderr)
    assert sorted(p.name for p in tmp_path.iterdir()) == before, "a bundle or a temporary file was written"
    if name == "main.c":
        assert target.read_text() == "int main(void) { return 0; }\n" and target.stat().st_mode & 0o777 == 0o644
    if name == "link.d":
        assert target.is_symlink() and (tmp_path / "real.d").read_text() == "real\n"


def test_file_that_is_not_a_depfile_is_replaced_with_force(tmp_path):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    make_c_source(tmp_path / "main.c")
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile", "main.c", "--force", "payload", cwd=tmp_path)
    assert done.returncode == 0, text(done.stderr)
    assert (tmp_path / "main.c").read_text().startswith("bundle.exe: \\\n")


def test_empty_depfile_name_is_a_usage_error_before_anything_is_written(tmp_path):
    make_payload(tmp_path / "payload", {"setup.exe": b"MZ"})
    done = run_sfxpack("create", "-q", "-o", "bundle.exe", "--depfile=", "payload", cwd=tmp_path)
    assert done.returncode == 2, text(done.stderr)
    assert "--depfile needs a file name" in text(done.stderr)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["payload"]
