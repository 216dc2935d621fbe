"""The guards of the hardened packer in Windows' terms, which only the Windows build meets: device names and
pipes as output or operand, the output-inside-payload check without regard to case or through 8.3 short
names, Ctrl-C, UTF-8 on redirected output, and names of up to 255 UTF-16 units below long paths."""
import os
import signal
import subprocess
import time

import pytest
from pe_fixtures import pe_image

from conftest import LAUNCHER, SFXPACK, make_payload, raw_archive, raw_entry, run_sfxpack, signals_for_child, text

pytestmark = pytest.mark.windows_only(reason="Windows' device names, case rules, short names and Ctrl-C")

WINE64 = "/usr/lib/wine/wine64"
PIPE = r"\\.\pipe\sfxpack-test"
DEVICES = ["NUL", "CON", "COM1", "nul.txt", "sub/AUX", PIPE]
INTERRUPTED = 130


@pytest.fixture
def payload(tmp_path):
    return make_payload(tmp_path / "payload", {"setup.exe": pe_image(32), "sub/data.bin": b"data"})


def strays(folder):
    """Files a run may have left in `folder` or below it besides what the test made there."""
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*")
                  if path.name.startswith(".") or path.name.upper().startswith(("NUL", "CON", "COM1", "AUX")))


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("command", ["create", "embed"])
def test_device_or_pipe_as_output_is_refused_and_nothing_is_written(tmp_path, payload, command, device):
    (tmp_path / "sub").mkdir()
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(raw_entry(b"setup.exe", b"x")))
    operand = payload if command == "create" else archive
    result = run_sfxpack(command, "--force", "-o", device, operand, cwd=tmp_path)
    assert result.returncode == 1, f"{device}: exit {result.returncode}: {text(result.stderr)}"
    assert text(result.stderr).startswith(f"sfxpack: {device}: "), text(result.stderr)
    if device != PIPE:  # no pipe of that name exists: it may be refused as missing as well
        assert ", not a bundle" in text(result.stderr), text(result.stderr)
    assert strays(tmp_path) == [], "no temporary file, and no file named after the device"


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("place", ["list", "verify", "extract", "embed", "create --stub"])
def test_device_or_pipe_as_operand_is_refused_without_waiting(tmp_path, payload, place, device):
    (tmp_path / "sub").mkdir()
    runs = {
        "list": ["list", device],
        "verify": ["verify", device],
        "extract": ["extract", device, tmp_path / "out"],
        "embed": ["embed", "-o", tmp_path / "new.exe", device],
        "create --stub": ["create", "--stub", device, "-o", tmp_path / "new.exe", payload],
    }
    try:
        # CON as input reads the console: a run that opens it waits, which shows as the timeout here.
        result = subprocess.run([str(SFXPACK), *map(str, runs[place])], capture_output=True, timeout=30,
                                stdin=subprocess.DEVNULL, cwd=tmp_path)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{place} waited on {device}")
    assert result.returncode == 1, f"{place} {device}: exit {result.returncode}: {text(result.stderr)}"
    assert text(result.stderr).startswith(f"sfxpack: {device}: "), text(result.stderr)
    if device != PIPE:
        assert ", not a regular file" in text(result.stderr), text(result.stderr)
    assert not (tmp_path / "out").exists() and not (tmp_path / "new.exe").exists()


def short_name(path):
    """The 8.3 name of `path`'s last component as Wine's own GetShortPathNameW gives it."""
    # Without the tests' TMPDIR, as under_wine.py's wrapper runs sfxpack: Wine looks for the prefix's persistent
    # wineserver below $TMPDIR, and would otherwise start a short-lived one of its own.
    environment = {name: value for name, value in os.environ.items() if name != "TMPDIR"}
    found = subprocess.run([WINE64, "winepath", "-s", str(path)], capture_output=True, timeout=60, env=environment)
    assert found.returncode == 0, text(found.stderr)
    name = text(found.stdout).strip().replace("\\", "/").rsplit("/", 1)[-1]
    assert "~" in name, f"Wine gave {path} no short name: {name}"
    return name


@pytest.mark.parametrize("spelling", ["upper case", "mixed case", "short name", "short name of a folder inside"])
def test_output_inside_the_payload_is_found_whatever_the_spelling(tmp_path, spelling):
    root = make_payload(tmp_path / "Payload Folder", {"setup.exe": pe_image(32), "Sub Folder/data.bin": b"d"})
    inside = {
        "upper case": "PAYLOAD FOLDER/bundle.exe",
        "mixed case": "payload folder/sub folder/bundle.exe",
        "short name": f"{short_name(root)}/bundle.exe",
        "short name of a folder inside": f"{root.name}/{short_name(root / 'Sub Folder')}/bundle.exe",
    }[spelling]
    before = sorted((path, path.read_bytes()) for path in root.rglob("*") if path.is_file())
    result = run_sfxpack("create", "--force", "-o", inside, root.name, cwd=tmp_path)
    assert result.returncode == 1, f"{inside}: exit {result.returncode}: {text(result.stderr)}"
    assert f"sfxpack: {inside}: lies inside the payload folder {root.name}" in text(result.stderr), text(result.stderr)
    after = sorted((path, path.read_bytes()) for path in root.rglob("*") if path.is_file())
    assert after == before, "nothing may be written into the payload"


def test_output_beside_the_payload_whose_short_name_looks_alike_is_written(tmp_path):
    root = make_payload(tmp_path / "Payload Folder", {"setup.exe": pe_image(32)})
    beside = tmp_path / "Payload Folder 2"
    beside.mkdir()
    output = f"{short_name(beside)}/bundle.exe"
    result = run_sfxpack("create", "-o", output, root.name, cwd=tmp_path)
    assert result.returncode == 0, f"{output}: {text(result.stderr)}"
    assert (beside / "bundle.exe").read_bytes()[:2] == b"MZ"


def sparse(path, size):
    with open(path, "wb") as file:
        file.truncate(size)


def wait_for(condition, process, what):
    deadline = time.monotonic() + 60
    while process.poll() is None and time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.005)
    stderr = text(process.communicate(timeout=60)[1]) if process.poll() is not None else ""
    pytest.fail(f"{what} never showed (exit {process.returncode}): {stderr}")


def interrupt(process):
    """Sends what Ctrl-C sends; the wrapper's relay passes it on to Wine's process."""
    os.kill(process.pid, signal.SIGINT)
    try:
        return process.wait(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        pytest.fail("the run went on after Ctrl-C")


@pytest.mark.signals_a_run
def test_ctrl_c_while_creating_removes_the_temporary_file_and_exits_130(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    sparse(root / "large.bin", 1400 << 20)
    bundle = tmp_path / "bundle.exe"
    bundle.write_bytes(LAUNCHER.read_bytes())  # the bundle of yesterday, which must survive
    process = subprocess.Popen([str(SFXPACK), "create", "-o", str(bundle), str(root)], stderr=subprocess.PIPE,
                               preexec_fn=signals_for_child())
    temporary = lambda: [p.name for p in tmp_path.iterdir() if p.name.startswith(".bundle.exe")]
    wait_for(temporary, process, "a temporary file beside the target")
    code = interrupt(process)
    stderr = text(process.stderr.read())
    assert code == INTERRUPTED, f"exit {code}: {stderr}"
    assert temporary() == [], "Ctrl-C must remove the temporary file"
    assert bundle.read_bytes() == LAUNCHER.read_bytes(), "the earlier bundle must be left as it was"


@pytest.fixture(scope="module")
def large_bundle(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    root = make_payload(folder / "payload", {"setup.exe": b"x"})
    sparse(root / "large.bin", 1400 << 20)
    created = run_sfxpack("create", "-o", folder / "large.exe", root)
    assert created.returncode == 0, text(created.stderr)
    return folder / "large.exe"


@pytest.mark.signals_a_run
@pytest.mark.parametrize("into_empty_folder", [False, True], ids=["new folder", "empty folder"])
def test_ctrl_c_while_extracting_removes_what_it_made_and_exits_130(tmp_path, large_bundle, into_empty_folder):
    bundle = large_bundle
    out = tmp_path / "out"
    if into_empty_folder:
        out.mkdir()
    process = subprocess.Popen([str(SFXPACK), "extract", str(bundle), str(out)], stderr=subprocess.PIPE,
                               preexec_fn=signals_for_child())
    wait_for(lambda: (out / "large.bin").exists(), process, "the extracted large.bin")
    code = interrupt(process)
    stderr = text(process.stderr.read())
    assert code == INTERRUPTED, f"exit {code}: {stderr}"
    if into_empty_folder:
        assert list(out.iterdir()) == [], "the folder it was given stays, emptied again"
    else:
        assert not out.exists(), "the folder it made must go"


JAPANESE_NAMES = ["表\\x.txt", "ｶﾀｶﾅ.txt", "日本語フォルダ\\説明書.txt"]


@pytest.mark.parametrize("redirect", ["pipe", "file"])
def test_redirected_output_is_utf8_whatever_the_code_page(tmp_path, redirect):
    # The prefix runs in Japanese (ANSI and OEM code page 932): a program writing that would fail here.
    archive = tmp_path / "archive.bin"
    archive.write_bytes(raw_archive(*[raw_entry(name.encode("cp932"), b"x") for name in JAPANESE_NAMES]))
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("embed", "-o", bundle, archive).returncode == 0
    if redirect == "pipe":
        result = run_sfxpack("list", bundle)
        written, errors = result.stdout, result.stderr
    else:
        with open(tmp_path / "listing.txt", "wb") as out, open(tmp_path / "errors.txt", "wb") as err:
            subprocess.run([str(SFXPACK), "list", str(bundle)], stdout=out, stderr=err, timeout=60, check=True)
        written, errors = (tmp_path / "listing.txt").read_bytes(), (tmp_path / "errors.txt").read_bytes()
    names = [line.split("  ")[-1] for line in written.decode("utf-8").splitlines()]
    assert names == JAPANESE_NAMES, written
    assert b"\r" not in written, "lines end as on Linux, so both builds print the same bytes"

    folder = make_payload(tmp_path / "表のフォルダ", {"readme.txt": b"r"})
    warned = run_sfxpack("create", "-o", tmp_path / "b.exe", folder)
    assert warned.returncode == 0
    assert f"sfxpack: warning: {folder}: has no setup.exe".encode("utf-8") in warned.stderr, warned.stderr


LONG_NAME = "n" * 251 + ".txt"      # 255 UTF-16 units, the most a Windows name holds
LONG_JAPANESE = "表" * 81 + ".txt"   # 85 units, 255 bytes of UTF-8 on the Linux side of Wine's drive


def test_names_of_255_units_below_paths_longer_than_max_path_pack_and_extract(tmp_path):
    deep = tmp_path / ("d" * 120) / ("e" * 120)  # the payload's own path is beyond 260 characters already
    root = make_payload(deep / "payload", {LONG_NAME: b"long", f"{'f' * 3}/{LONG_JAPANESE}": b"kanji"})
    assert len(str(root / LONG_NAME)) > 260
    bundle = tmp_path / "bundle.exe"
    created = run_sfxpack("create", "-o", bundle, root)
    assert created.returncode == 0, text(created.stderr)
    listed = [line.split("  ")[-1] for line in text(run_sfxpack("list", bundle).stdout).splitlines()]
    assert listed == [f"fff\\{LONG_JAPANESE}", LONG_NAME]
    out = deep / "out"
    extracted = run_sfxpack("extract", bundle, out)
    assert extracted.returncode == 0, text(extracted.stderr)
    assert (out / LONG_NAME).read_bytes() == b"long"
    assert (out / "fff" / LONG_JAPANESE).read_bytes() == b"kanji"
    assert run_sfxpack("verify", bundle).returncode == 0
