"""Making bundles: folders packed by sfxpack as a user would, and, for the cases a folder cannot express
(hidden files, exact times, a file where a later entry needs a directory), archives written here from
the documented layout and embedded by sfxpack."""
from __future__ import annotations

import struct
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from . import config

FILE_ATTRIBUTE_READONLY = 0x01
FILE_ATTRIBUTE_HIDDEN = 0x02
FILE_ATTRIBUTE_SYSTEM = 0x04
FILE_ATTRIBUTE_DIRECTORY = 0x10
FILE_ATTRIBUTE_ARCHIVE = 0x20
FILE_ATTRIBUTE_REPARSE_POINT = 0x400

UNIX_EPOCH_AS_FILETIME = 116444736000000000


def filetime_from_unix_ns(ns: int) -> int:
    return UNIX_EPOCH_AS_FILETIME + ns // 100


def unix_ns_from_filetime(filetime: int) -> int:
    return (filetime - UNIX_EPOCH_AS_FILETIME) * 100


@dataclass(frozen=True)
class Entry:
    name: bytes
    data: bytes
    attributes: int = FILE_ATTRIBUTE_ARCHIVE
    time: int = filetime_from_unix_ns(1_000_000_000_123_456_700)


def write_archive(entries: list[Entry]) -> bytes:
    body = b"".join(struct.pack("<H", len(e.name)) + e.name + struct.pack("<IIQ", e.attributes, len(e.data), e.time)
                    + e.data for e in entries)
    return struct.pack("<I", 4 + len(body)) + body


def sfxpack() -> Path:
    if not config.SFXPACK.exists():
        message = f"sfxpack not found at {config.SFXPACK}"
        if config.SFXPACK_REQUIRED:
            raise AssertionError(message)
        pytest.skip(message + " (set SFXPACK or run scripts/build)")
    return config.SFXPACK


def _run_packer(arguments: list[str]) -> None:
    finished = subprocess.run([str(sfxpack()), *arguments], capture_output=True, text=True, timeout=120)
    if finished.returncode != 0:
        raise AssertionError(f"sfxpack {' '.join(arguments)} failed ({finished.returncode}): {finished.stderr}")


def pack_folder(payload: Path, bundle: Path, codepage: int = 932, options: list[str] | None = None) -> Path:
    _run_packer(["create", "-o", str(bundle), "--stub", str(config.LAUNCHER_EXE),
                 "--codepage", str(codepage), *(options or []), str(payload)])
    return bundle


def embed_archive(archive: bytes, bundle: Path, check: bool = True) -> Path:
    """`check=False` embeds an archive that sfxpack rightly refuses, to see what the launcher does with it."""
    archive_file = bundle.with_suffix(".arc")
    archive_file.write_bytes(archive)
    _run_packer(["embed", "-o", str(bundle), "--stub", str(config.LAUNCHER_EXE), *([] if check else ["--no-check"]),
                 str(archive_file)])
    return bundle
