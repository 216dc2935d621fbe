"""Small PE images written here from the documented layout, for what sfxpack reads from an installer: its
width (PE32 or PE32+) and the manifest it carries as resource 24/1. They are never run."""
import struct

RT_MANIFEST = 24
FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000


def _resource_section(manifest, language, rva):
    """type 24 -> name 1 -> `language` -> data entry -> the manifest's bytes."""
    def table(entry_id, target):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
    data_entry_at = 3 * 24
    data_at = data_entry_at + 16
    body = (table(RT_MANIFEST, 0x80000000 | 24) + table(1, 0x80000000 | 48) + table(language, data_entry_at) +
            struct.pack("<IIII", rva + data_at, len(manifest), 0, 0) + manifest)
    return body


def pe_image(bits=32, manifest=None, language=0, subsystem=2):
    """A PE32 (bits=32, i386) or PE32+ (bits=64, x86-64) image with one section, .rsrc, holding `manifest`
    (bytes) as RT_MANIFEST 1 in `language`, or no resources at all when it is None; a GUI program (subsystem
    2) unless `subsystem` says otherwise (3: a console program)."""
    rva = SECTION_ALIGNMENT
    section = _resource_section(manifest, language, rva) if manifest is not None else b"\0" * 16
    raw_size = -(-len(section) // FILE_ALIGNMENT) * FILE_ALIGNMENT
    optional_size = 224 if bits == 32 else 240
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 64)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C if bits == 32 else 0x8664, 1, 0, 0, 0, optional_size,
                       0x0102 if bits == 32 else 0x0022)
    size_of_image = rva + -(-len(section) // SECTION_ALIGNMENT) * SECTION_ALIGNMENT
    if bits == 32:
        optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 1, 0, 0, raw_size, 0, 0, 0, 0, 0x400000,
                               SECTION_ALIGNMENT, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0, size_of_image, FILE_ALIGNMENT,
                               0, subsystem, 0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 1, 0, 0, raw_size, 0, 0, 0, 0x140000000,
                               SECTION_ALIGNMENT, FILE_ALIGNMENT, 6, 0, 0, 0, 6, 0, 0, size_of_image, FILE_ALIGNMENT,
                               0, subsystem, 0, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 16
    if manifest is not None:
        directories[2] = (rva, len(section))
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    assert len(optional) == optional_size
    section_header = struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), rva, raw_size, FILE_ALIGNMENT, 0, 0, 0, 0,
                                 0x40000040)
    headers = dos + coff + optional + section_header
    headers += b"\0" * (FILE_ALIGNMENT - len(headers))
    return headers + section + b"\0" * (raw_size - len(section))


def installer_manifest(level=None, namespace="urn:schemas-microsoft-com:asm.v3"):
    """A manifest as installers carry it, naming `level` (spelt as given), or no level when it is None."""
    request = f'<requestedExecutionLevel level="{level}" uiAccess="false"/>' if level is not None else ""
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
            f'  <assemblyIdentity type="win32" name="Maker.Setup" version="1.0.0.0"/>\n'
            f'  <trustInfo xmlns="{namespace}"><security><requestedPrivileges>{request}'
            f'</requestedPrivileges></security></trustInfo>\n'
            f'</assembly>\n').encode()


def sectioned_image(raw_at, bits=32, manifest=None, cut_at=None):
    """An image of three sections, .text, .rsrc (holding `manifest` as RT_MANIFEST 1) and .reloc, in that
    order in memory, with each section's raw data stored at `raw_at[name]` in the file, in any order and
    overlapping as the caller places it (.rsrc's raw data is 0x400 bytes, of which the resources take the
    first 0x200), and the file cut at `cut_at` when given, so that raw data lies beyond its end."""
    manifest = installer_manifest("highestAvailable") if manifest is None else manifest
    rva = {".text": 0x1000, ".rsrc": 0x2000, ".reloc": 0x3000}
    contents = {".text": b"\xC3" * 16, ".rsrc": _resource_section(manifest, 1033, rva[".rsrc"]),
                ".reloc": struct.pack("<II", 0x1000, 8)}
    assert len(contents[".rsrc"]) <= 0x200, "the manifest must leave .rsrc's second half free"
    raw_size = {".text": 0x200, ".rsrc": 0x400, ".reloc": 0x200}
    file_end = max(raw_at[name] + raw_size[name] for name in rva)
    data = bytearray(file_end)
    for name in (".rsrc", ".text", ".reloc"):  # .rsrc first: what overlaps its free half is written over it
        data[raw_at[name]:raw_at[name] + len(contents[name])] = contents[name]

    optional_size = 224 if bits == 32 else 240
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 64)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C if bits == 32 else 0x8664, 3, 0, 0, 0, optional_size,
                       0x0102 if bits == 32 else 0x0022)
    size_of_image = 0x4000
    if bits == 32:
        optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 1, 0, 0x200, 0x600, 0, 0x1000, 0x1000,
                               0x2000, 0x400000, SECTION_ALIGNMENT, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0,
                               size_of_image, FILE_ALIGNMENT, 0, 2, 0x40, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 1, 0, 0x200, 0x600, 0, 0x1000, 0x1000,
                               0x140000000, SECTION_ALIGNMENT, FILE_ALIGNMENT, 6, 0, 0, 0, 6, 0, 0, size_of_image,
                               FILE_ALIGNMENT, 0, 2, 0x60, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    directories = [(0, 0)] * 16
    directories[2] = (rva[".rsrc"], len(contents[".rsrc"]))
    directories[5] = (rva[".reloc"], len(contents[".reloc"]))
    optional += b"".join(struct.pack("<II", *d) for d in directories)
    characteristics = {".text": 0x60000020, ".rsrc": 0x40000040, ".reloc": 0x42000040}
    table = b"".join(struct.pack("<8sIIIIIIHHI", name.encode(), len(contents[name]), rva[name], raw_size[name],
                                 raw_at[name], 0, 0, 0, 0, characteristics[name]) for name in rva)
    headers = dos + coff + optional + table
    assert len(headers) <= FILE_ALIGNMENT and min(raw_at.values()) >= FILE_ALIGNMENT
    data[:len(headers)] = headers
    return bytes(data[:cut_at])
