"""Builds examples/cmake-project against a given sfxpack CMake package (the build tree's, build/lib/cmake/sfxpack,
or an installed one): configure, build, cpack, each a function, so that the release checks can run the same
steps against the installed Debian package."""
from __future__ import annotations

import os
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
