"""A comparison on a finished bundle: the same image with its resource section closed up to the section in
front of it, as the linker's 512-byte file alignment leaves it and as sfxpack laid bundles out before it
moved large archives to a page boundary of the file.

Wine maps an image section straight from the file only when the section's file offset is a multiple of the
page size; otherwise it reads the whole section, archive and all, into memory while the process loads.
Timing both layouts of the same bundle in one run shows what the page boundary wins. The image in memory is
the same; the copy's PE checksum is left stale, since Windows does not check it for programs, nor does Wine.
"""
from __future__ import annotations

import struct
from pathlib import Path

SECTION_HEADER = 40


def close_up_resources(source: Path, target: Path) -> int:
    """Writes `target` with the zeros in front of `.rsrc` taken out; returns how many bytes that removed."""
    image = bytearray(source.read_bytes())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{source}: not a PE image")
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional = pe + 24
    file_alignment = struct.unpack_from("<I", image, optional + 36)[0]
    end_of_headers = struct.unpack_from("<I", image, optional + 60)[0]
    table = optional + struct.unpack_from("<H", image, pe + 20)[0]
    headers = [table + SECTION_HEADER * i for i in range(sections)]
    resources = [h for h in headers if image[h:h + 8].rstrip(b"\0") == b".rsrc"]
    if len(resources) != 1:
        raise ValueError(f"{source}: no single .rsrc section")

    def raw(header: int) -> tuple[int, int]:
        return struct.unpack_from("<II", image, header + 16)  # SizeOfRawData, PointerToRawData

    start = raw(resources[0])[1]
    in_front = [pointer + size for size, pointer in map(raw, headers) if size and pointer < start]
    tight = -(-max([end_of_headers, *in_front]) // file_alignment) * file_alignment
    gap = start - tight
    if any(image[tight:start]):
        raise ValueError(f"{source}: the {gap} bytes in front of .rsrc are not padding")
    for header in headers:
        size, pointer = raw(header)
        if size and pointer >= start:
            struct.pack_into("<I", image, header + 20, pointer - gap)
    del image[tight:start]
    target.write_bytes(image)
    return gap
