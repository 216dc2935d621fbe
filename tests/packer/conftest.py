"""Shared helpers for the end-to-end checks of sfxpack: running it, building payloads, and an archive
writer of the tests' own that says what ARCDATA must hold for a folder."""
import os
import re
import signal
import stat
import struct
import subprocess
from pathlib import Path

import pefile
import pytest

from support.launcher_facts import JAPANESE
from support.pe_resources import resources_in

REPOSITORY = Path(__file__).resolve().parents[2]
SFXPACK = Path(os.environ.get("SFXPACK", REPOSITORY / "build" / "sfxpack")).resolve()
LAUNCHER = Path(os.environ.get("LAUNCHER_EXE", REPOSITORY / "build" / "launcher.exe")).resolve()
# Which build SFXPACK runs: "posix", or "windows" when under_wine.py points it at sfxpack.exe under wine64.
SYSTEM = os.environ.get("SFXPACK_SYSTEM", "posix")
ON_WINDOWS = SYSTEM == "windows"
# Tests about what exists on one system alone run only against that build; the other's are deselected, not
# skipped, so that the run says plainly what it left out (see README.md here for the list and the reasons).
ONE_SYSTEM_MARKERS = {"posix_only": "posix", "windows_only": "windows"}
# Marks a test that only reads the source (the structure checks), so that it runs in a checkout with no build.
READS_SOURCE_ONLY = "reads_source_only"


def pytest_configure(config):
    if SYSTEM not in ONE_SYSTEM_MARKERS.values():
        raise pytest.UsageError(f"SFXPACK_SYSTEM is '{SYSTEM}'; it must be posix or windows")
    config.addinivalue_line("markers", f"{READS_SOURCE_ONLY}: reads the source alone and needs no build")
    config.addinivalue_line("markers", "signals_a_run: sends a signal to a running sfxpack; under wine64 such "
                                       "tests run after all the others, with nothing beside them")
    for marker, system in ONE_SYSTEM_MARKERS.items():
        config.addinivalue_line("markers", f"{marker}(reason): checks what only the {system} build meets; "
                                           "deselected against the other")


def pytest_collection_modifyitems(config, items):
    kept, other_systems = [], []
    for item in items:
        system = None
        for marker, its_system in ONE_SYSTEM_MARKERS.items():
            found = item.get_closest_marker(marker)
            if found is not None:
                if not str(found.kwargs.get("reason", "")).strip():
                    raise pytest.UsageError(f"{item.nodeid}: {marker} needs reason=...")
                system = its_system
        (kept if system in (None, SYSTEM) else other_systems).append(item)
    if other_systems:
        config.hook.pytest_deselected(items=other_systems)
        items[:] = kept

RT_RCDATA = 10
TICKS_AT_1970 = 116444736000000000
ARCHIVE = 0x20
READ_ONLY = 0x01


@pytest.fixture(autouse=True)
def built_programs(request):
    if request.node.get_closest_marker(READS_SOURCE_ONLY) is not None:
        return
    for program, how in ((SFXPACK, "SFXPACK"), (LAUNCHER, "LAUNCHER_EXE")):
        if not program.exists():
            pytest.fail(f"{program} is missing: run scripts/build first, or point {how} at it")


@pytest.fixture(scope="session")
def certificate(tmp_path_factory):
    """A self-signed code-signing certificate and its key, for osslsigncode."""
    folder = tmp_path_factory.mktemp("certificate")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=sfxpack test signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", folder / "key.pem", "-out", folder / "cert.pem"], check=True, capture_output=True)
    return folder / "cert.pem", folder / "key.pem"


def with_system_error(ours, posix_words):
    """A pattern for sfxpack's own message `ours` followed by the system's words for an error: strerror's
    `posix_words` on Linux; on Windows FormatMessage's, in the machine's language (Japanese in the test
    prefix), so there any words will do and only sfxpack's part is compared. No words given, none follow."""
    if not posix_words:
        return re.compile(re.escape(ours))
    return re.compile(re.escape(ours) + (r"\S.*" if ON_WINDOWS else re.escape(posix_words)))


def run_sfxpack(*args, env=None, cwd=None):
    """Runs sfxpack with stdout and stderr piped; returns the finished process with text output."""
    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    environment.update(env or {})
    result = subprocess.run([str(SFXPACK), *map(str, args)], capture_output=True, env=environment, cwd=cwd,
                            timeout=600)
    if not ON_WINDOWS and result.returncode == 1 and not result.stderr:
        # Under wine64 such a call is taken for one that Wine lost (support/wine_losses.py); the Linux build,
        # with nothing in between, shows that sfxpack itself never ends so.
        pytest.fail(f"{SFXPACK} exited 1 and wrote nothing on stderr: every failure must say why")
    return result


# What a test may send to stop a run (or, for SIGPIPE, what a closed pipe sends).
STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE)


def signals_for_child(ignored=()):
    """A preexec_fn that sets what a child started to be stopped by a signal must not inherit: each of
    STOPPING_SIGNALS takes its default action, except those in `ignored`. A script's background job starts
    its children with SIGINT ignored, nohup with SIGHUP ignored, and sfxpack rightly keeps what it is given."""
    def prepare():
        for number in STOPPING_SIGNALS:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
    return prepare


def text(stream):
    return stream.decode("utf-8", errors="replace")


LEVEL_DECISION = re.compile(r"sfxpack: .*: execution level [A-Za-z]+: ")


def besides_the_level_decision(stderr):
    """The lines of `stderr` (bytes or text) but the execution-level decision, which create and embed print
    in one line unless --quiet."""
    return [line for line in (stderr if isinstance(stderr, str) else text(stderr)).splitlines()
            if not LEVEL_DECISION.match(line)]


def make_payload(root, files):
    """Writes `files` ({relative path: bytes}) below `root` and returns it."""
    root = Path(root)
    root.mkdir(parents=True, exist_ok=True)
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
    return root


def payload_files(root):
    """The regular files below `root` as the bundle must carry them: links and special files left out,
    in the byte order of their relative UTF-8 paths."""
    found = []
    for folder, dirs, names in os.walk(root, followlinks=False):
        for name in names:
            path = Path(folder) / name
            if path.is_symlink() or not stat.S_ISREG(path.lstat().st_mode):
                continue
            found.append(path.relative_to(root))
    return sorted(found, key=lambda relative: str(relative).encode("utf-8"))


def expected_archive(root, codepage="cp932", keep_readonly=False):
    """The archive for the folder, written here from the layout independently of sfxpack."""
    entries = []
    for relative in payload_files(root):
        path = Path(root) / relative
        status = path.stat()
        name = "\\".join(relative.parts).encode(codepage)
        attributes = ARCHIVE | (READ_ONLY if keep_readonly and not status.st_mode & stat.S_IWUSR else 0)
        entries.append(raw_entry(name, path.read_bytes(), attributes, status.st_mtime_ns // 100 + TICKS_AT_1970))
    return raw_archive(*entries)


def resources_of(path):
    """{(type, name): (language, bytes)} for every resource in the module at `path`."""
    image = pefile.PE(str(path))
    found = resources_in(image)
    image.close()
    return found


def arcdata_of(path):
    language, data = resources_of(path)[(RT_RCDATA, "ARCDATA")]
    assert language == JAPANESE
    return data


def parse_archive(data, codepage="cp932"):
    """[(name, attributes, ticks, data)] of an archive, read here independently of sfxpack."""
    total, = struct.unpack_from("<I", data)
    assert total == len(data)
    entries, offset = [], 4
    while offset < total:
        length, = struct.unpack_from("<H", data, offset)
        name = data[offset + 2:offset + 2 + length].decode(codepage)
        attributes, size, ticks = struct.unpack_from("<IIQ", data, offset + 2 + length)
        start = offset + 18 + length
        entries.append((name, attributes, ticks, data[start:start + size]))
        offset = start + size
    assert offset == total
    return entries


def raw_entry(name, data=b"", attributes=ARCHIVE, ticks=TICKS_AT_1970, name_length=None, data_size=None):
    """One archive entry with every field under the caller's control, for malformed archives."""
    return (struct.pack("<H", len(name) if name_length is None else name_length) + name +
            struct.pack("<IIQ", attributes, len(data) if data_size is None else data_size, ticks) + data)


def raw_archive(*entries, total=None):
    body = b"".join(entries)
    return struct.pack("<I", 4 + len(body) if total is None else total) + body


def leftovers(folder, target_name):
    """Files beside a bundle that a run may have left: the bundle itself or its temporary copies."""
    return sorted(p.name for p in Path(folder).iterdir() if target_name in p.name)
