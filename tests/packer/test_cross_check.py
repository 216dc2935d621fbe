"""The Linux and the Windows sfxpack make the same bytes: the same payload (reached by the Windows build through
Wine's Z: drive) with the same SOURCE_DATE_EPOCH and options gives byte-identical bundles, and a bundle made by
either is listed, verified, described and extracted by the other exactly as by itself."""
import os
import subprocess
from pathlib import Path

import pytest
from pe_fixtures import pe_image

from conftest import REPOSITORY, SFXPACK, make_payload, text
from support import icons

pytestmark = pytest.mark.windows_only(reason="needs the Windows build beside the Linux one")

LINUX_SFXPACK = Path(os.environ.get("LINUX_SFXPACK", REPOSITORY / "build" / "sfxpack")).resolve()
EPOCH = 1700000000
PROGRAMS = {"linux": LINUX_SFXPACK, "windows": SFXPACK}


def through_drive_z(path):
    """How a Windows program names a Linux file: Wine maps the Linux root to Z:."""
    return "Z:" + str(path).replace("/", "\\")


def run(system, *arguments, **options):
    """Runs one build; paths (Path objects) are given to the Windows build through Z:."""
    given = [through_drive_z(a) if isinstance(a, Path) and system == "windows" else str(a) for a in arguments]
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    return subprocess.run([str(PROGRAMS[system]), *given], capture_output=True, env=environment, timeout=600,
                          **options)


def succeeded(result, what):
    assert result.returncode == 0, f"{what}: exit {result.returncode}: {text(result.stderr)}"
    return result


# (description, files, options); every time is whole seconds, some later than the epoch.
CASES = [
    ("Japanese names", {
        "setup.exe": pe_image(32),
        "日本語フォルダ/説明書.txt": "インストールの前に".encode("utf-8"),
        "日本語フォルダ/空.txt": b"",
        "data/large.bin": bytes(range(256)) * 8192,
        "data/readonly.cfg": b"keep me",
        "Z-last.txt": b"z",
    }, ["--keep-readonly"]),
    ("identity options", {"setup.exe": pe_image(64), "説明/readme.txt": b"r"},
     ["--icon", "{icon}", "--file-version", "1.2.3.4", "--product-name", "Sample", "--company", "株式会社サンプル",
      "--execution-level", "highestAvailable"]),
    ("code page 1252", {"setup.exe": pe_image(32), "café/naïve.txt": b"western", "Ärger.txt": b"a"},
     ["--codepage", "1252"]),
]


@pytest.fixture(params=CASES, ids=[case[0] for case in CASES])
def made(request, tmp_path):
    """The payload, and the bundle each build made of it."""
    description, files, options = request.param
    root = make_payload(tmp_path / "payload", files)
    for number, path in enumerate(sorted(root.rglob("*"))):
        seconds = EPOCH - 86400 * 400 + 3600 * number if number % 3 else EPOCH + 1000 * number
        os.utime(path, (seconds, seconds))
    if (root / "data/readonly.cfg").exists():
        (root / "data/readonly.cfg").chmod(0o444)
    (tmp_path / "app.ico").write_bytes(icons.standard_icon())
    codepage = options[options.index("--codepage") + 1] if "--codepage" in options else None
    bundles = {}
    for system in PROGRAMS:
        (tmp_path / system).mkdir()
        bundle = tmp_path / system / "bundle.exe"
        given = [tmp_path / "app.ico" if option == "{icon}" else option for option in options]
        succeeded(run(system, "create", *given, "-o", bundle, root), f"{system} create")
        bundles[system] = bundle
    return root, bundles, ["--codepage", codepage] if codepage else []


def first_difference(a, b):
    return next((offset for offset, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def test_both_builds_make_byte_identical_bundles(made):
    _, bundles, _ = made
    linux, windows = bundles["linux"].read_bytes(), bundles["windows"].read_bytes()
    assert linux == windows, (f"the bundles differ: {len(linux)} and {len(windows)} bytes, first at offset "
                              f"{first_difference(linux, windows):#x}")


@pytest.mark.parametrize("command", [["list"], ["verify"], ["info"], ["info", "--json"]], ids=" ".join)
def test_each_build_reads_the_others_bundle_as_its_own(made, command):
    _, bundles, codepage = made
    shown = {(reader, maker): succeeded(run(reader, *command, *codepage, bundles[maker]), f"{reader} {command[0]}")
             for reader in PROGRAMS for maker in PROGRAMS}
    if command[0] == "info":  # info names the file it describes; the rest must agree
        for (reader, maker), result in shown.items():
            result.stdout = result.stdout.replace(str(bundles[maker]).encode(), b"BUNDLE")
            result.stdout = result.stdout.replace(through_drive_z(bundles[maker]).encode(), b"BUNDLE")
            result.stdout = result.stdout.replace(through_drive_z(bundles[maker]).replace("\\", "\\\\").encode(),
                                                  b"BUNDLE")
    outputs = {key: (result.stdout, result.stderr) for key, result in shown.items()}
    expected = outputs[("linux", "linux")]
    assert command[0] == "verify" or expected[0], "the output to compare is not empty"
    for key, output in outputs.items():
        assert output == expected, f"{key[0]} reading the {key[1]} bundle printed {output}, not {expected}"


def tree(folder):
    """{relative path: (bytes, mtime in ns, writable)} of the files below `folder`."""
    return {path.relative_to(folder).as_posix(): (path.read_bytes(), path.stat().st_mtime_ns,
                                                  bool(path.stat().st_mode & 0o200))
            for path in sorted(folder.rglob("*")) if path.is_file()}


def test_each_build_extracts_the_others_bundle_into_the_same_tree(made, tmp_path):
    root, bundles, codepage = made
    trees = {}
    for reader in PROGRAMS:
        for maker in PROGRAMS:
            out = tmp_path / f"{reader}-extracts-{maker}"
            succeeded(run(reader, "extract", *codepage, bundles[maker], out), f"{reader} extract")
            trees[(reader, maker)] = tree(out)
    expected = trees[("linux", "linux")]
    assert {path: content for path, (content, _, _) in expected.items()} == \
           {path: content for path, (content, _, _) in tree(root).items()}, "the payload comes back"
    for key, found in trees.items():
        assert found == expected, f"{key[0]} extracting the {key[1]} bundle gave another tree"
