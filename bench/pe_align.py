"""An experiment on a finished bundle: the same image with its resource section starting on a page boundary
of the file.

Wine maps an image section straight from the file only when the section's file offset is a multiple of the
page size; otherwise it reads the whole section into memory while the process loads. A bundle's archive
lives in `.rsrc`, which the linker's 512-byte file alignment puts anywhere, so a 256 MB archive is read in
full before the launcher runs. Padding the file in front of `.rsrc` (the image in memory stays the same)
shows what aligning it in the packer would win. The copy's PE checksum is left stale: Windows does not check
it for programs, and neither does Wine.
"""
from __future__ import annotations

import struct
from pathlib import Path

PAGE = 4096
SECTION_HEADER = 40


def page_align_resources(source: Path, target: Path) -> int:
    """Writes `target` with `.rsrc` moved to the next page boundary of the file; returns the padding added."""
    image = bytearray(source.read_bytes())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{source}: not a PE image")
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    table = pe + 24 + struct.unpack_from("<H", image, pe + 20)[0]
    headers = [table + SECTION_HEADER * i for i in range(sections)]
    resources = [h for h in headers if image[h:h + 8].rstrip(b"\0") == b".rsrc"]
    if len(resources) != 1:
        raise ValueError(f"{source}: no single .rsrc section")
    start = struct.unpack_from("<I", image, resources[0] + 20)[0]
    padding = -start % PAGE
    # Every section stored at or after .rsrc moves by the padding; the padding is a multiple of the
    # 512-byte file alignment, since both ends are.
    for header in headers:
        raw = struct.unpack_from("<I", image, header + 20)[0]
        if raw >= start and struct.unpack_from("<I", image, header + 16)[0]:
            struct.pack_into("<I", image, header + 20, raw + padding)
    image[start:start] = bytes(padding)
    target.write_bytes(image)
    return padding
