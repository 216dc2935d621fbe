"""The payloads the benchmarks carry: generated on demand into a scratch folder, never kept in the repo.

Every payload holds the stand-in setup.exe at its top, so each bundle made from it is a complete installer,
and its data files spread over a few folders as a real product's would.
"""
from __future__ import annotations

import filecmp
import json
import os
import random
import shutil
from dataclasses import asdict, dataclass
from pathlib import Path

KIB = 1024
MIB = 1024 * KIB


@dataclass(frozen=True)
class PayloadSpec:
    name: str         # folder name and the label in the tables
    label: str        # what the reader sees, e.g. "20,000 x 1 KiB in 100 folders"
    files: int
    file_size: int
    folders: int      # data files are dealt evenly into this many folders; 0 puts them at the top

    @property
    def data_bytes(self) -> int:
        return self.files * self.file_size


def standard_payloads(smoke: bool) -> list[PayloadSpec]:
    """The three payloads of the unpacking and packing tables, in plot order (largest files first)."""
    if smoke:
        return [PayloadSpec("large", "1 x 1 MiB", 1, 1 * MIB, 0),
                PayloadSpec("medium", "20 x 16 KiB", 20, 16 * KIB, 2),
                PayloadSpec("small", "200 x 1 KiB in 4 folders", 200, 1 * KIB, 4)]
    return [PayloadSpec("large", "1 x 256 MiB", 1, 256 * MIB, 0),
            PayloadSpec("medium", "2,000 x 128 KiB", 2000, 128 * KIB, 20),
            PayloadSpec("small", "20,000 x 1 KiB in 100 folders", 20000, 1 * KIB, 100)]


def one_folder_payload(smoke: bool) -> PayloadSpec:
    """The small payload's files all in one folder: timed once, for unpacking only. Under Wine every new name
    costs a scan of its folder, so this measures Wine's name look-up as much as the tool."""
    small = standard_payloads(smoke)[-1]
    label = f"{small.files:,} x {small.file_size // KIB} KiB in one folder"
    return PayloadSpec("one-folder", label, small.files, small.file_size, 1)


def fixed_cost_payload() -> PayloadSpec:
    """setup.exe alone: a bundle of it costs what every bundle costs before its data."""
    return PayloadSpec("fixed", "setup.exe only", 0, 0, 0)


def scale_payload(size: int) -> PayloadSpec:
    return PayloadSpec(f"scale-{size // MIB}m", f"1 x {size // MIB} MiB", 1, size, 0)


def relative_data_paths(spec: PayloadSpec) -> list[str]:
    if spec.files == 1 and spec.folders == 0:
        return ["data.bin"]
    width = len(str(max(spec.files - 1, 1)))
    if spec.folders == 0:
        return [f"file{i:0{width}d}.bin" for i in range(spec.files)]
    folder_width = len(str(max(spec.folders - 1, 1)))
    return [f"dir{i % spec.folders:0{folder_width}d}/file{i:0{width}d}.bin" for i in range(spec.files)]


def _write_random(path: Path, size: int, rng: random.Random) -> None:
    # Random bytes, so that no file system or copy tool can shortcut the content; written in pieces so a
    # gigabyte file never sits in memory whole.
    chunk = 16 * MIB
    with open(path, "wb") as out:
        left = size
        while left:
            piece = min(chunk, left)
            out.write(rng.randbytes(piece))
            left -= piece


def ensure_payload(spec: PayloadSpec, root: Path, setup_exe: Path) -> Path:
    """Returns the payload folder, generating it unless one of exactly this description is already there."""
    folder = root / spec.name
    stamp = root / f"{spec.name}.json"  # beside the folder: the bundles must carry nothing but the payload
    wanted = json.dumps(asdict(spec) | {"setup_size": setup_exe.stat().st_size}, sort_keys=True)
    if stamp.is_file() and stamp.read_text() == wanted:
        return folder

    # Built beside its final place and renamed, so an interrupted run never leaves a payload that looks whole.
    partial = root / f".{spec.name}.partial"
    stamp.unlink(missing_ok=True)
    remove_tree(partial)
    remove_tree(folder)
    partial.mkdir(parents=True)
    shutil.copy2(setup_exe, partial / "setup.exe")
    rng = random.Random(spec.name)
    for relative in relative_data_paths(spec):
        target = partial / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        _write_random(target, spec.file_size, rng)
    partial.rename(folder)
    stamp.write_text(wanted)
    return folder


def payload_files(folder: Path) -> list[Path]:
    return sorted(p for p in folder.rglob("*") if p.is_file())


def payload_bytes(folder: Path) -> int:
    return sum(p.stat().st_size for p in payload_files(folder))


def tree_differences(payload: Path, unpacked: Path, limit: int = 5) -> list[str]:
    """What differs between a payload and a folder it was unpacked into (names and contents); empty when equal."""
    expected = {p.relative_to(payload).as_posix() for p in payload_files(payload)}
    found = {p.relative_to(unpacked).as_posix() for p in unpacked.rglob("*") if p.is_file()}
    problems = [f"missing: {name}" for name in sorted(expected - found)]
    problems += [f"unexpected: {name}" for name in sorted(found - expected)]
    for name in sorted(expected & found):
        if len(problems) >= limit:
            break
        if not filecmp.cmp(payload / name, unpacked / name, shallow=False):
            problems.append(f"content differs: {name}")
    return problems[:limit]


def remove_payload(spec: PayloadSpec, root: Path) -> None:
    (root / f"{spec.name}.json").unlink(missing_ok=True)
    remove_tree(root / spec.name)


def remove_tree(path: Path) -> None:
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.exists():
        # Bundles may set the read-only attribute, which Wine maps to missing write bits.
        for directory, _, _ in os.walk(path):
            os.chmod(directory, 0o755)
        shutil.rmtree(path)
