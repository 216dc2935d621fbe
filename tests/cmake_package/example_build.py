"""Builds examples/cmake-project against a given sfxpack CMake package (the build tree's, build/lib/cmake/sfxpack,
or an installed one): configure, build, cpack, each a function, so that the release checks can run the same
steps against the installed Debian package."""
from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLE = REPOSITORY / "examples" / "cmake-project"
BUILD_TREE_PACKAGE = REPOSITORY / "build" / "lib" / "cmake" / "sfxpack"


def environment(epoch: str | None = "1700000000") -> dict:
    """What the child gets: no make or CMake settings inherited from the caller, a fixed SOURCE_DATE_EPOCH."""
    kept = {key: value for key, value in os.environ.items()
            if not key.startswith(("MAKE", "CMAKE", "CPACK", "SFXPACK", "NINJA")) and key != "SOURCE_DATE_EPOCH"}
    if epoch is not None:
        kept["SOURCE_DATE_EPOCH"] = epoch
    return kept


def run(arguments: list, cwd: Path, epoch: str | None = "1700000000") -> subprocess.CompletedProcess:
    return subprocess.run([str(argument) for argument in arguments], cwd=cwd, capture_output=True,
                          env=environment(epoch), timeout=600)


def configure(source: Path, build: Path, generator: str, package_dir: Path | None = None,
              extra: tuple = ()) -> subprocess.CompletedProcess:
    """cmake -G GENERATOR with the example's toolchain file; package_dir is passed as sfxpack_DIR when given
    (None: find_package looks where it looks by default)."""
    arguments = ["cmake", "-S", source, "-B", build, "-G", generator,
                 f"-DCMAKE_TOOLCHAIN_FILE={source / 'mingw-i686.cmake'}", "-DCMAKE_BUILD_TYPE=Release", *extra]
    if package_dir is not None:
        arguments.append(f"-Dsfxpack_DIR={package_dir}")
    return run(arguments, cwd=build.parent)


def build(build_dir: Path, epoch: str | None = "1700000000") -> subprocess.CompletedProcess:
    return run(["cmake", "--build", build_dir], cwd=build_dir, epoch=epoch)


def cpack(build_dir: Path) -> subprocess.CompletedProcess:
    return run(["cpack", "-B", build_dir / "packages"], cwd=build_dir)


def prepared(folder: Path, generator: str, package_dir: Path | None, extra_cmake: str = "") -> tuple[Path, Path]:
    """A copy of the example in folder/source, with two files for a folder bundle under extra/ and
    `extra_cmake` appended to its CMakeLists, configured in folder/build; fails the test if it does not
    configure."""
    source = folder / "source"
    shutil.copytree(EXAMPLE, source)
    for relative in ("extra/readme.txt", "extra/docs/old.txt"):
        (source / relative).parent.mkdir(parents=True, exist_ok=True)
        (source / relative).write_text(relative + "\n")
    if extra_cmake:
        with open(source / "CMakeLists.txt", "a") as lists:
            lists.write(extra_cmake)
    build_dir = folder / "build"
    done = configure(source, build_dir, generator, package_dir)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    return source, build_dir


def built(build_dir: Path) -> str:
    """Builds, failing the test if the build fails; returns what the build printed."""
    done = build(build_dir)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    return done.stdout.decode()


def run_under_wine(bundle: Path, greeting: Path) -> None:
    """Runs the example's bundle in a 64-bit Wine prefix (Wine starts its 32-bit side for it) and checks that
    its setup.exe ran from the unpacked payload: it writes the greeting it finds to GREETER_REPORT."""
    from support.wine64 import console_prefix  # noqa: PLC0415 (boots Wine only when asked)

    with console_prefix() as wine:
        copy = wine.root / bundle.name
        shutil.copyfile(bundle, copy)
        wine.user.own(copy)
        report = wine.root / "report.txt"
        done = wine.run([copy], environment={"GREETER_REPORT": "Z:" + str(report).replace("/", "\\")},
                        timeout=120)
        assert done.returncode == 0, done.stderr.decode(errors="replace")
        assert report.read_text() == greeting.read_text(), "setup.exe did not run from the unpacked payload"
