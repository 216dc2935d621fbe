"""The release as a user meets it: scripts/release's files are reproducible, the Debian package (built by
dpkg-buildpackage from debian/) passes lintian with its hardening in place, installs with apt-get, gives a
working sfxpack, its man page, its bash completion and the CMake package where find_package looks, and is removed
again; the Windows zip holds the two programs, the README and the CMake package, and its sfxpack.exe, under
wine64, packs the example into the very bundle the Linux build makes. The man page is checked against `sfxpack --help`, so that the two cannot
drift apart.

scripts/release runs with --prebuilt: it packages the build/ that scripts/test (or scripts/build) made."""
import functools
import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import time
import warnings
import zipfile
from pathlib import Path

import pytest

from cmake_package import example_build as example
from support.untranslated import untranslated
from support.wine64 import console_prefix

REPOSITORY = Path(__file__).resolve().parents[2]
WINDOWS_EXE = REPOSITORY / "build" / "win64" / "sfxpack.exe"
MAN_SOURCE = "packaging/sfxpack.1.md"
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
APT_LOCK = ["-o", "DPkg::Lock::Timeout=300"]
NOBODY = 65534
ODD_FOLDER = Path("my projects") / "セットアップ"
PACKAGE_LOG = "dpkg-buildpackage.log"  # kept beside the release folder when the package build fails


def source_version():
    text = (REPOSITORY / "packer" / "CMakeLists.txt").read_text()
    return re.search(r'^set\(SFXPACK_VERSION "([^"]+)"\)$', text, re.M).group(1)


def run_release(dist, **environment):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), **environment)
    finished = subprocess.run([str(REPOSITORY / "scripts" / "release"), "--prebuilt", f"--dist={dist}"],
                              capture_output=True, text=True, env=env, timeout=600)
    assert finished.returncode == 0, f"scripts/release failed:\n{finished.stdout}{finished.stderr}"
    return finished


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    """One release, made as in a normal shell."""
    dist = tmp_path_factory.mktemp("release") / "dist"
    finished = run_release(dist)
    return dist, finished.stderr


def only_file(dist, pattern):
    """The one file in `dist` whose name matches `pattern`; the test fails if there are none or several."""
    found = sorted(dist.glob(pattern))
    assert len(found) == 1, f"expected one {pattern} in dist/, found {[p.name for p in found]}"
    return found[0]


@pytest.fixture(scope="module")
def deb(release):
    return only_file(release[0], "sfxpack_*.deb")


def deb_members(deb):
    """The package's data as {path: TarInfo} and a reader of a member's bytes."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], capture_output=True, check=True).stdout
    archive = tarfile.open(fileobj=io.BytesIO(data))
    members = {member.name.removeprefix("./"): member for member in archive.getmembers()}
    return members, lambda name: archive.extractfile(members[name]).read()


def help_text():
    return subprocess.run([str(REPOSITORY / "build" / "sfxpack"), "--help"], capture_output=True, text=True,
                          check=True).stdout


@functools.cache
def cmake_package_files(tree):
    """What `cmake --install` of build/<tree> puts under lib/cmake/sfxpack/, relative to the prefix; the release
    carries exactly these in its package and its zip."""
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", str(REPOSITORY / "build" / tree), "--prefix", prefix], check=True,
                       capture_output=True)
        folder = Path(prefix) / "lib" / "cmake" / "sfxpack"
        return tuple(sorted(str(p.relative_to(prefix)) for p in folder.rglob("*") if p.is_file()))


CMAKE_PACKAGE_SOURCE = REPOSITORY / "packaging" / "cmake" / "sfxpackConfig.cmake"
# Skipped only while the source has no CMake package at all; once it has one, every check below runs.
cmake_package_checks = pytest.mark.allowed_to_skip_in_ci(
    reason=f"{CMAKE_PACKAGE_SOURCE.relative_to(REPOSITORY)} does not exist: there is no CMake package to release")


def require_cmake_package(tree):
    if not CMAKE_PACKAGE_SOURCE.exists():
        pytest.skip(f"{CMAKE_PACKAGE_SOURCE.relative_to(REPOSITORY)} does not exist yet; this check is active "
                    "once it does")
    files = cmake_package_files(tree)
    assert files, f"`cmake --install build/{tree}` puts nothing in lib/cmake/sfxpack/ (run scripts/build?)"
    for name in ("sfxpackConfig.cmake", "sfxpackConfigVersion.cmake"):
        assert f"lib/cmake/sfxpack/{name}" in files, f"build/{tree} installs {files}, but no {name}"


PROBE = """cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES NONE)
find_package(sfxpack 0.1 CONFIG REQUIRED)
file(GENERATE OUTPUT found.txt CONTENT "${sfxpack_DIR}\n$<TARGET_FILE:sfxpack::sfxpack>\n")
"""


def find_sfxpack(folder, *arguments):
    """(sfxpack_DIR, the program of sfxpack::sfxpack) as a project configured in `folder` finds them."""
    (folder / "CMakeLists.txt").write_text(PROBE)
    environment = {k: v for k, v in os.environ.items() if k not in ("CMAKE_PREFIX_PATH", "sfxpack_DIR", "sfxpack_ROOT")}
    configured = subprocess.run(["cmake", "-S", str(folder), "-B", str(folder / "build"), *arguments],
                                capture_output=True, text=True, env=environment, timeout=120)
    assert configured.returncode == 0, f"find_package(sfxpack) failed:\n{configured.stdout}{configured.stderr}"
    return tuple((folder / "build" / "found.txt").read_text().splitlines())


# --- Reproducibility -------------------------------------------------------------------------------------------

# What scripts/release --prebuilt reads of a build: the launcher, the CMake package and, for the zip, the
# Windows build. The package itself is built from the sources by dpkg-buildpackage.
RELEASE_BUILD_FILES = ["build/launcher.exe", "build/lib/cmake/sfxpack"]


def copy_release_inputs(checkout, build_files):
    """A checkout of its own: the sources (without build/, dist/ and .git) and `build_files` of the build."""
    shutil.copytree(REPOSITORY, checkout, ignore=lambda folder, names: [
        name for name in names if Path(folder) == REPOSITORY and name in {"build", "dist", ".git"}])
    for relative in build_files:
        source, target = REPOSITORY / relative, checkout / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        (shutil.copytree if source.is_dir() else shutil.copy2)(source, target)
    return checkout


@pytest.fixture
def other_users_folder():
    """A folder that the second release run may write to, also as another user."""
    folder = Path(tempfile.mkdtemp(prefix="sfxpack-release-"))
    if os.geteuid() == 0:
        os.chown(folder, NOBODY, NOBODY)
    yield folder
    shutil.rmtree(folder)


def test_release_twice_with_the_same_epoch_gives_identical_files(release, other_users_folder):
    # The second run differs in what the script must not let through: the user who owns the staged files
    # (when the tests run as root), the umask, the time zone and the locale.
    # It runs from a copy of the checkout in that folder: the other user may not enter the folder that holds
    # the checkout (a home of mode 700, say).
    first, _ = release
    second = other_users_folder / "dist"
    # Its path holds a blank and Japanese, as a user's "~/my projects/セットアップ" may.
    checkout = copy_release_inputs(other_users_folder / ODD_FOLDER, [*RELEASE_BUILD_FILES, "build/win64/sfxpack.exe"])
    as_other_user = []
    if os.geteuid() == 0:
        as_other_user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        for folder, _, files in os.walk(other_users_folder):
            for name in [".", *files]:
                os.lchown(os.path.join(folder, name), NOBODY, NOBODY)
    finished = subprocess.run([*as_other_user, "bash", "-c", 'umask 077 && exec "$@"', "release",
                               str(checkout / "scripts" / "release"), "--prebuilt", f"--dist={second}"],
                              capture_output=True, text=True, timeout=600, cwd=other_users_folder,
                              env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), TZ="Asia/Tokyo",
                                       LC_ALL="ja_JP.UTF-8", HOME=str(other_users_folder),
                                       TMPDIR=str(other_users_folder)))
    assert finished.returncode == 0, f"scripts/release as another user failed:\n{finished.stdout}{finished.stderr}"
    names = sorted(p.name for p in first.iterdir())
    assert names == sorted(p.name for p in second.iterdir()), "the two runs made different sets of files"
    for name in sorted(names, key=lambda name: name == "SHA256SUMS"):  # the file that differs, then its sum
        a, b = (first / name).read_bytes(), (second / name).read_bytes()
        if a != b and name.endswith(".deb"):
            listings = [subprocess.run(["dpkg-deb", "-c", str(d / name)], capture_output=True, text=True).stdout
                        for d in (first, second)]
            pytest.fail(f"{name} differs between two runs; contents:\n{listings[0]}\nand\n{listings[1]}")
        assert a == b, f"{name} differs between two runs with the same SOURCE_DATE_EPOCH"


def test_program_names_no_path_of_the_checkout():
    # The build-id is a hash over the program with its debug information: an absolute path there would make
    # the packaged program, stripped but for the build-id, differ between two checkouts of the same source.
    program = (REPOSITORY / "build" / "sfxpack").read_bytes()
    assert str(REPOSITORY).encode() not in program, f"build/sfxpack names {REPOSITORY}"


def test_dist_holds_the_package_the_launcher_and_their_checksums(release):
    dist, _ = release
    version = source_version()
    names = {p.name for p in dist.iterdir()}
    assert names == {f"sfxpack_{version}-1_amd64.deb", f"sfxpack-{version}-windows-x64.zip", "launcher.exe",
                     "SHA256SUMS"}
    assert (dist / "launcher.exe").read_bytes() == (REPOSITORY / "build" / "launcher.exe").read_bytes()
    listed = (dist / "SHA256SUMS").read_text().splitlines()
    assert sorted(line.split("  ", 1)[1] for line in listed) == sorted(names - {"SHA256SUMS"})
    subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "SHA256SUMS"], cwd=dist, check=True)


def test_failed_release_leaves_the_previous_dist_and_nothing_else(tmp_path):
    # The package tool fails late, after everything else was made: dist/ must stay as it was.
    dist = tmp_path / "dist"
    dist.mkdir()
    (dist / "earlier-release").write_text("kept")
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "dpkg-deb").write_text("#!/bin/sh\necho 'dpkg-deb: disk full' >&2\nexit 2\n")
    (tools / "dpkg-deb").chmod(0o755)
    finished = subprocess.run([str(REPOSITORY / "scripts" / "release"), "--prebuilt", f"--dist={dist}"],
                              capture_output=True, text=True, timeout=600,
                              env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), PATH=f"{tools}:{os.environ['PATH']}"))
    assert finished.returncode != 0 and "disk full" in finished.stderr
    assert [p.name for p in dist.iterdir()] == ["earlier-release"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dist", PACKAGE_LOG, "tools"], \
        "the failed run left other files behind than the package build's log"


def test_failed_package_build_shows_what_failed_and_keeps_its_log(tmp_path):
    # CMake fails after its checks, so that dh prints CMake's logs after the error, as on a real failure.
    checkout = copy_release_inputs(tmp_path / ODD_FOLDER, RELEASE_BUILD_FILES)
    with open(checkout / "packer" / "CMakeLists.txt", "a") as cmake_lists:
        cmake_lists.write('message(FATAL_ERROR "a fault planted by the test")\n')
    finished = subprocess.run([str(checkout / "scripts" / "release"), "--prebuilt", "--without-windows"],
                              capture_output=True, text=True, timeout=600,
                              env=untranslated(SOURCE_DATE_EPOCH=str(EPOCH)))
    assert finished.returncode == 1, finished.stderr
    assert "CMake Error" in finished.stderr and "a fault planted by the test" in finished.stderr, \
        f"scripts/release does not show CMake's error:\n{finished.stderr}"
    log = checkout / PACKAGE_LOG
    assert f"its whole output is in {log}" in finished.stderr, finished.stderr
    assert "a fault planted by the test" in log.read_text(), f"{log} does not hold the package build's output"
    assert not (checkout / "dist").exists(), "a release that fails makes no dist/"


@pytest.fixture
def checkout_without_windows_build(tmp_path):
    """What scripts/release reads from a checkout and its build, but for build/win64/sfxpack.exe."""
    return copy_release_inputs(tmp_path / "checkout", RELEASE_BUILD_FILES)


def test_release_without_the_windows_build_fails_unless_told_to_leave_the_zip_out(checkout_without_windows_build):
    checkout = checkout_without_windows_build
    release = [str(checkout / "scripts" / "release"), "--prebuilt", f"--dist={checkout / 'dist'}"]
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
    failed = subprocess.run(release, capture_output=True, text=True, env=env, timeout=600)
    assert failed.returncode == 1, failed.stderr
    assert "release: build/win64/sfxpack.exe: missing" in failed.stderr and "--without-windows" in failed.stderr
    assert not (checkout / "dist").exists(), "a release that fails makes no dist/"

    left_out = subprocess.run([*release, "--without-windows"], capture_output=True, text=True, env=env, timeout=600)
    assert left_out.returncode == 0, left_out.stderr
    version = source_version()
    assert f"--without-windows: sfxpack-{version}-windows-x64.zip left out" in left_out.stderr
    assert sorted(p.name for p in (checkout / "dist").iterdir()) == sorted(
        ["SHA256SUMS", "launcher.exe", f"sfxpack_{version}-1_amd64.deb"])


def test_package_entries_are_owned_by_root_and_dated_from_the_epoch(deb):
    members, _ = deb_members(deb)
    wrong = [f"{name} {m.uname}:{m.gname} {m.mtime}" for name, m in members.items()
             if (m.uid, m.gid, m.uname, m.gname, m.mtime) != (0, 0, "root", "root", EPOCH)]
    assert not wrong, f"entries not root-owned or not at SOURCE_DATE_EPOCH={EPOCH}: {wrong}"
    files = {name for name, m in members.items() if m.isfile()}
    assert files == {
        "usr/bin/sfxpack",
        "usr/share/man/man1/sfxpack.1.gz",
        "usr/share/bash-completion/completions/sfxpack",
        "usr/share/doc/sfxpack/README.md.gz",
        "usr/share/doc/sfxpack/copyright",
        "usr/share/doc/sfxpack/changelog.Debian.gz",
        "usr/share/lintian/overrides/sfxpack",
    } | {f"usr/{name}" for name in cmake_package_files("host")}


def test_release_without_an_epoch_dates_everything_from_the_changelog(tmp_path):
    changelog = subprocess.run(["dpkg-parsechangelog", "-l", str(REPOSITORY / "debian" / "changelog"),
                                "-STimestamp"], capture_output=True, text=True, check=True).stdout.strip()
    environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    subprocess.run([str(REPOSITORY / "scripts" / "release"), "--prebuilt", f"--dist={tmp_path / 'dist'}"],
                   check=True, capture_output=True, env=environment, timeout=600)
    members, _ = deb_members(next((tmp_path / "dist").glob("sfxpack_*.deb")))
    assert {m.mtime for m in members.values()} == {int(changelog)}


@pytest.mark.parametrize("member", ["usr/share/man/man1/sfxpack.1.gz", "usr/share/doc/sfxpack/changelog.Debian.gz",
                                    "usr/share/doc/sfxpack/README.md.gz"])
def test_compressed_files_carry_no_name_or_time(deb, member):
    # gzip without -n records the input's name and time, which differ between checkouts.
    _, read = deb_members(deb)
    header = read(member)[:10]
    assert header[:2] == b"\x1f\x8b"
    assert not header[3] & 0x08, f"{member}: gzip header holds the file name (compress with gzip -n)"
    assert header[4:8] == b"\0\0\0\0", f"{member}: gzip header holds a time (compress with gzip -n)"


def test_man_page_is_dated_from_the_epoch(deb):
    _, read = deb_members(deb)
    page = gzip.decompress(read("usr/share/man/man1/sfxpack.1.gz")).decode()
    title = re.search(r"^\.TH .*$", page, re.M).group(0)
    assert '"2023-11-14"' in title and f'"sfxpack {source_version()}"' in title, title


def test_copyright_file_says_mit_and_matches_the_license(deb):
    _, read = deb_members(deb)
    copyright = read("usr/share/doc/sfxpack/copyright").decode()
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert re.search(r"^Files: \*\nCopyright: 2026 the sfxpack authors\nLicense: Expat$", copyright, re.M)
    licence = (REPOSITORY / "LICENSE").read_text()
    assert licence.startswith("MIT License\n\nCopyright (c) 2026 the sfxpack authors\n")
    # The licence's text, paragraph for paragraph, is the copyright file's Expat stanza.
    stanza = copyright.split("License: Expat\n", 2)[2]
    in_copyright = [" ".join(p.split()) for p in stanza.split("\n .\n")]
    in_licence = [" ".join(p.split()) for p in licence.split("\n\n")[2:]]
    assert in_copyright == in_licence


# --- The Windows zip -------------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def windows_zip(release):
    return only_file(release[0], "sfxpack-*-windows-x64.zip")


def test_windows_zip_holds_the_programs_and_the_readme_with_fixed_times(windows_zip):
    with zipfile.ZipFile(windows_zip) as archive:
        assert archive.namelist() == ["sfxpack.exe", "launcher.exe", "README.txt", *cmake_package_files("win64")]
        assert archive.read("sfxpack.exe") == WINDOWS_EXE.read_bytes()
        assert archive.read("launcher.exe") == (REPOSITORY / "build" / "launcher.exe").read_bytes()
        readme = archive.read("README.txt")
        assert readme == (REPOSITORY / "README.md").read_bytes().replace(b"\n", b"\r\n"), \
            "README.txt is the README with CRLF line ends, for Notepad"
        for member in archive.infolist():
            assert member.date_time == time.gmtime(EPOCH)[:6], f"{member.filename}: not dated from the epoch"
            assert (member.create_system, member.external_attr) == (0, 0x20), \
                f"{member.filename}: carries the packing machine's system or permissions"


@cmake_package_checks
def test_zips_cmake_package_is_found_on_the_prefix_path_wherever_it_is_unzipped(windows_zip, tmp_path):
    require_cmake_package("win64")
    unzipped = tmp_path / "moved" / "sfxpack"
    with zipfile.ZipFile(windows_zip) as archive:
        archive.extractall(unzipped)
    project = tmp_path / "project"
    project.mkdir()
    assert find_sfxpack(project, f"-DCMAKE_PREFIX_PATH={unzipped}") == (
        str(unzipped / "lib" / "cmake" / "sfxpack"), str(unzipped / "sfxpack.exe"))


def test_zips_sfxpack_packs_the_example_under_wine_as_the_linux_build_does(windows_zip, tmp_path):
    with console_prefix() as wine:
        unpacked = wine.root / "unzipped"
        with zipfile.ZipFile(windows_zip) as archive:
            archive.extractall(unpacked)
        payload = wine.root / "payload"
        shutil.copytree(REPOSITORY / "examples" / "hello", payload)
        shutil.copy2(REPOSITORY / "build" / "win32" / "tests" / "wine" / "programs" / "setup.exe", payload)
        wine.user.own(wine.root)
        made = wine.run([unpacked / "sfxpack.exe", "create", "-o", wine.root / "hello.exe", payload],
                        environment={"SOURCE_DATE_EPOCH": str(EPOCH)})
        assert made.returncode == 0, made.stdout.decode() + made.stderr.decode()
        windows_bundle = (wine.root / "hello.exe").read_bytes()
        linux_bundle = tmp_path / "hello.exe"
        subprocess.run([str(REPOSITORY / "build" / "sfxpack"), "create", "-o", str(linux_bundle), str(payload)],
                       check=True, capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH)))
    (tmp_path / "windows-hello.exe").write_bytes(windows_bundle)
    verified = subprocess.run([str(REPOSITORY / "build" / "sfxpack"), "verify", str(tmp_path / "windows-hello.exe")],
                              capture_output=True, text=True)
    assert (verified.returncode, verified.stderr) == (0, ""), verified.stderr
    assert windows_bundle == linux_bundle.read_bytes(), "the zip's sfxpack.exe and the Linux build packed differently"


# --- lintian ---------------------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def lintian(deb):
    return subprocess.run(["lintian", "--display-info", "--show-overrides", "--fail-on", "error", str(deb)],
                          capture_output=True, text=True, env=untranslated(), timeout=600)


def test_package_passes_lintian_without_errors(lintian):
    finished = lintian
    print(finished.stdout, finished.stderr)
    for line in finished.stdout.splitlines():
        if re.match(r"[WIPOX]: ", line):
            warnings.warn(f"lintian: {line}")  # shown in the run's warnings summary
    errors = [line for line in finished.stdout.splitlines() if line.startswith("E:")]
    assert finished.returncode == 0 and not errors, f"lintian reports errors:\n{finished.stdout}{finished.stderr}"


# --- What debhelper made -------------------------------------------------------------------------------------

def test_lintian_finds_the_hardening_in_place(lintian):
    # With the distribution's flags and hardening=+all, lintian has nothing to say about missing hardening.
    found = [line for line in lintian.stdout.splitlines() if re.search(r"\bhardening-", line)]
    assert not found, "lintian reports hardening left out:\n" + "\n".join(found)


@pytest.fixture(scope="module")
def packaged_program(deb, tmp_path_factory):
    _, read = deb_members(deb)
    program = tmp_path_factory.mktemp("program") / "sfxpack"
    program.write_bytes(read("usr/bin/sfxpack"))
    return program


def readelf(*arguments):
    return subprocess.run(["readelf", "--wide", *arguments], capture_output=True, text=True, env=untranslated(),
                          check=True).stdout


def test_packaged_program_is_hardened_as_the_dynamic_loader_sees_it(packaged_program):
    dynamic = readelf("--dynamic", str(packaged_program))
    assert re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic), "not linked with -z now: the GOT stays writable"
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bPIE\b", dynamic), "not a position-independent executable"
    segments = readelf("--program-headers", str(packaged_program))
    assert "GNU_RELRO" in segments, "no read-only relocations (-z relro)"
    assert not re.search(r"GNU_STACK.*RWE", segments), "the stack is executable"
    symbols = readelf("--dyn-syms", str(packaged_program))
    assert re.search(r"\b__\w+_chk\b", symbols), "no fortified function is called: built without _FORTIFY_SOURCE"
    assert "__stack_chk_fail" in symbols, "built without the stack protector"


def test_packaged_program_is_stripped_but_keeps_its_build_id(packaged_program):
    sections = readelf("--section-headers", str(packaged_program))
    left = sorted(set(re.findall(r"\s(\.debug_\w+|\.symtab|\.comment)\s", sections)))
    assert not left, f"usr/bin/sfxpack still holds {left}"
    assert ".note.gnu.build-id" in sections


def test_package_depends_on_the_libraries_the_program_links(deb, packaged_program):
    depends = subprocess.run(["dpkg-deb", "--field", str(deb), "Depends"], capture_output=True, text=True,
                             env=untranslated(), check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", readelf("--dynamic", str(packaged_program)))
    assert needed, "readelf found no libraries that usr/bin/sfxpack links"
    owners = {}
    for library in needed:
        found = subprocess.run(["dpkg-query", "--search", f"*/{library}"], capture_output=True, text=True,
                               env=untranslated(), check=True).stdout
        owners[library] = {line.split(":", 1)[0] for line in found.splitlines()}
    missing = [f"{library} (from {sorted(packages)})" for library, packages in owners.items()
               if not any(re.search(rf"(^|, ){re.escape(p)} \(>= [^)]+\)", depends) for p in packages)]
    assert not missing, f"Depends: {depends.strip()} names no versioned package for {missing}"


@cmake_package_checks
def test_package_carries_the_cmake_package_that_cmake_install_puts_in_place(deb):
    require_cmake_package("host")
    members, _ = deb_members(deb)
    packaged = {name for name, m in members.items() if m.isfile() and name.startswith("usr/lib/cmake/")}
    assert packaged == {f"usr/{name}" for name in cmake_package_files("host")}


# --- The man page and --help -----------------------------------------------------------------------------------

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z])(?![\w-])")


def roff_to_text(roff):
    text = re.sub(r"\\f(\[[A-Z]*\]|[A-Z])", "", roff)
    return text.replace("\\-", "-").replace("\\[cq]", "'")


def man_sections(deb):
    _, read = deb_members(deb)
    roff = gzip.decompress(read("usr/share/man/man1/sfxpack.1.gz")).decode()
    sections = {}
    for part in re.split(r"^\.SH ", roff, flags=re.M)[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip('"')] = body
    return sections


def man_terms(body):
    """The terms of a roff definition list (the line after each .TP)."""
    return [roff_to_text(term) for term in re.findall(r"^\.TP\n(.*)$", body, re.M)]


def help_commands(help):
    return [m.group(1) for m in re.finditer(r"^  sfxpack ([a-z]+)\b", help, re.M)]


def help_usage_lines(help):
    """{command: its usage line in --help, with any continuation lines that start with an option or '['}."""
    usage, command = {}, None
    for line in help.splitlines():
        match = re.match(r"^  sfxpack ([a-z]+)\b(.*)$", line)
        if match:
            command = match.group(1)
            usage[command] = match.group(2)
        elif command and re.match(r"^\s+[-\[]", line):
            usage[command] += " " + line
        else:
            command = None
    return usage


def man_synopsis_lines(sections):
    """{command: its SYNOPSIS paragraph in the man page}."""
    usage = {}
    for paragraph in sections["SYNOPSIS"].split(".PP\n"):
        text = " ".join(roff_to_text(paragraph).split())
        match = re.match(r"^sfxpack ([a-z]+)\b(.*)$", text)
        if match:
            usage[match.group(1)] = match.group(2)
    return usage


def missing_both_ways(in_help, in_man, where, help_where="`sfxpack --help`"):
    messages = [f"{item} is in {help_where} but not in {MAN_SOURCE} ({where})" for item in sorted(in_help - in_man)]
    messages += [f"{item} is in {MAN_SOURCE} ({where}) but not in {help_where}" for item in sorted(in_man - in_help)]
    return messages


def test_man_page_describes_exactly_the_commands_and_options_of_help(deb):
    help = help_text()
    assert help_commands(help), "no command found in `sfxpack --help`: has its layout changed?"
    sections = man_sections(deb)
    problems = missing_both_ways(set(help_commands(help)),
                                 {term.strip() for term in man_terms(sections["COMMANDS"])},
                                 "a term of the COMMANDS section")
    problems += missing_both_ways(set(OPTION.findall(help)),
                                  {option for term in man_terms(sections["OPTIONS"]) for option in OPTION.findall(term)},
                                  "a term of the OPTIONS section")
    help_usage, man_usage = help_usage_lines(help), man_synopsis_lines(sections)
    problems += [f"command '{c}' has a usage line in `sfxpack --help` but none in the SYNOPSIS of {MAN_SOURCE}"
                 for c in sorted(set(help_usage) - set(man_usage))]
    for command in sorted(set(help_usage) & set(man_usage)):
        problems += missing_both_ways(set(OPTION.findall(help_usage[command])),
                                      set(OPTION.findall(man_usage[command])),
                                      f"the SYNOPSIS line of '{command}'",
                                      f"the usage line of '{command}' in `sfxpack --help`")
    assert not problems, "the man page and --help disagree:\n  " + "\n  ".join(problems)


# --- Installed with apt-get ------------------------------------------------------------------------------------

def as_root(command):
    return command if os.geteuid() == 0 else ["sudo", "-n", *command]


def package_installed():
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "sfxpack"], capture_output=True, text=True,
                            env=untranslated())
    return "install ok installed" in status.stdout


@pytest.fixture(scope="module")
def installed(deb):
    """The package installed with apt-get for the tests that need it, and purged afterwards, whatever they found."""
    if package_installed():
        pytest.fail("sfxpack is already installed on this machine: remove it (apt-get purge sfxpack) first; "
                    "the test does not replace it")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        finished = subprocess.run(as_root(["apt-get", *APT_LOCK, "install", "-y", "--no-install-recommends", str(deb)]),
                                  capture_output=True, text=True, env=env, timeout=900)
        assert finished.returncode == 0, f"apt-get install {deb.name} failed:\n{finished.stdout}{finished.stderr}"
        yield
    finally:
        subprocess.run(as_root(["apt-get", *APT_LOCK, "purge", "-y", "sfxpack"]), capture_output=True, env=env,
                       timeout=900)
        assert not package_installed(), "sfxpack is still installed after apt-get purge"


def test_installed_sfxpack_reports_the_source_version(installed):
    assert shutil.which("sfxpack", path="/usr/local/bin:/usr/bin:/bin") == "/usr/bin/sfxpack"
    finished = subprocess.run(["/usr/bin/sfxpack", "--version"], capture_output=True, text=True)
    assert finished.returncode == 0 and finished.stdout == f"sfxpack {source_version()}\n"


def test_installed_man_page_is_found_and_renders_without_warnings(installed):
    found = subprocess.run(["man", "-w", "sfxpack"], capture_output=True, text=True, env=untranslated())
    assert found.returncode == 0 and found.stdout.strip() == "/usr/share/man/man1/sfxpack.1.gz", found.stderr
    shown = subprocess.run(["man", "--warnings", "sfxpack"], capture_output=True, text=True,
                           env=untranslated(MANPAGER="cat", MANWIDTH="80"))
    assert shown.returncode == 0 and "sfxpack create" in shown.stdout
    assert not shown.stderr, f"groff warns about the man page:\n{shown.stderr}"


def test_installed_files_match_the_packages_checksums(installed):
    # dpkg --verify compares every installed file with the md5sums the package carries.
    verified = subprocess.run(["dpkg", "--verify", "sfxpack"], capture_output=True, text=True, env=untranslated())
    assert (verified.returncode, verified.stdout, verified.stderr) == (0, "", ""), verified.stdout + verified.stderr


@cmake_package_checks
def test_installed_cmake_package_is_found_without_hints(installed, tmp_path):
    require_cmake_package("host")
    assert find_sfxpack(tmp_path) == ("/usr/lib/cmake/sfxpack", "/usr/bin/sfxpack")


@cmake_package_checks
@pytest.mark.parametrize("generator", ["Ninja", "Unix Makefiles"])
def test_example_builds_and_packs_against_the_installed_package(installed, tmp_path, generator):
    require_cmake_package("host")
    # No sfxpack_DIR: find_package looks where it looks by default, and finds /usr/lib/cmake/sfxpack.
    source, build = example.prepared(tmp_path, generator, None)
    example.built(build)
    bundle = build / "greeter-setup.exe"
    listed = subprocess.run(["/usr/bin/sfxpack", "list", bundle], capture_output=True, text=True, check=True)
    assert [line.split()[-1] for line in listed.stdout.splitlines()] == ["docs\\readme.txt", "greeting.txt",
                                                                         "setup.exe"]
    before = bundle.stat().st_mtime_ns
    example.built(build)
    assert bundle.stat().st_mtime_ns == before, "a second build with nothing changed remade the bundle"
    (source / "data" / "greeting.txt").write_text("Hello from the installed package.\n")
    example.built(build)
    assert bundle.stat().st_mtime_ns != before, "a changed payload file did not remake the bundle"
    packed = example.cpack(build)
    assert packed.returncode == 0, packed.stdout.decode() + packed.stderr.decode()
    assert list((build / "packages").glob("*.exe")), "cpack made no bundle"
    if generator == "Ninja":
        example.run_under_wine(bundle, source / "data" / "greeting.txt")


COMPLETE = r"""
source /usr/share/bash-completion/bash_completion
__load_completion sfxpack || { echo 'no completion for sfxpack was loaded' >&2; exit 3; }
function=$(complete -p sfxpack | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
"$function" sfxpack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
printf '%s\n' "${COMPREPLY[@]}"
"""


def complete(line, cwd):
    finished = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "complete", line], cwd=cwd,
                              capture_output=True, text=True, env=dict(os.environ, PATH="/usr/bin:/bin"), timeout=60)
    assert finished.returncode == 0, f"completing {line!r} failed: {finished.stderr}"
    return set(finished.stdout.split())


@pytest.fixture
def completion_folder(tmp_path):
    (tmp_path / "bundle.exe").write_bytes(b"MZ")
    (tmp_path / "notes.txt").write_text("")
    (tmp_path / "payload").mkdir()
    return tmp_path


def test_completion_offers_the_commands_of_help(installed, completion_folder):
    commands = set(help_commands(help_text()))
    assert complete("sfxpack ", completion_folder) == commands | {"--help", "--version"}
    assert complete("sfxpack cr", completion_folder) == {"create"}


@pytest.mark.parametrize("line, offered, not_offered", [
    ("sfxpack create --", {"--output", "--stub", "--codepage", "--keep-readonly", "--quiet", "--help", "--version"},
     {"--no-check"}),
    ("sfxpack embed --", {"--output", "--stub", "--no-check", "--quiet"}, {"--keep-readonly"}),
    ("sfxpack list --", {"--codepage", "--quiet", "--help", "--version"}, {"--output", "--stub", "--no-check"}),
    ("sfxpack create --k", {"--keep-readonly"}, set()),
])
def test_completion_offers_the_options_of_the_command(installed, completion_folder, line, offered, not_offered):
    got = complete(line, completion_folder)
    assert offered <= got, f"{line!r}: {sorted(offered - got)} not offered (got {sorted(got)})"
    assert not (not_offered & got), f"{line!r}: offers {sorted(not_offered & got)}, which do not apply"
    assert got <= set(OPTION.findall(help_text())), f"{line!r}: offers options that --help does not know"


@pytest.mark.parametrize("line, expected", [
    ("sfxpack create ", {"payload"}),
    ("sfxpack create -o ", {"bundle.exe", "notes.txt", "payload"}),
    ("sfxpack list ", {"bundle.exe", "payload"}),
    ("sfxpack extract ", {"bundle.exe", "payload"}),
    ("sfxpack extract bundle.exe ", {"payload"}),
    ("sfxpack verify --temp-path-length ", set()),
])
def test_completion_offers_files_where_the_command_takes_them(installed, completion_folder, line, expected):
    assert complete(line, completion_folder) == expected
