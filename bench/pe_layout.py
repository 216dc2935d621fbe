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


def archive_span(bundle: Path) -> tuple[int, int]:
    """(file offset, size) of the bundle's ARCDATA resource (type RT_RCDATA), as the loader finds it."""
    image = bundle.read_bytes()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", image, pe + 20)[0]
    for header in (table + SECTION_HEADER * i for i in range(sections)):
        if image[header:header + 8].rstrip(b"\0") == b".rsrc":
            address, _, pointer = struct.unpack_from("<III", image, header + 12)
            break
    else:
        raise ValueError(f"{bundle}: no .rsrc section")

    def entries(directory: int):
        named, numbered = struct.unpack_from("<HH", image, pointer + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, pointer + directory + 16 + 8 * index)
            if name & 0x80000000:
                length = struct.unpack_from("<H", image, pointer + (name & 0x7FFFFFFF))[0]
                start = pointer + (name & 0x7FFFFFFF) + 2
                name = image[start:start + 2 * length].decode("utf-16-le")
            yield name, target

    def child(directory: int, wanted) -> int:
        for name, target in entries(directory):
            if name == wanted and target & 0x80000000:
                return target & 0x7FFFFFFF
        raise ValueError(f"{bundle}: no resource {wanted!r}")

    languages = child(child(0, 10), "ARCDATA")
    _, data = next(entries(languages))
    rva, size = struct.unpack_from("<II", image, pointer + data)
    return rva - address + pointer, size
