#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora: archives laid out byte by byte, command lines, and small PE32
bundles whose resource section carries ARCDATA, each seed a case worth starting the search from; and the
small reproducers of findings in tests/fuzz/regressions.

    tests/fuzz/make_corpus.py [OUT]            the committed seeds (default: tests/fuzz/corpus)
    tests/fuzz/make_corpus.py OUT --launcher build/launcher.exe --sfxpack build/sfxpack
                                               also the real launcher and a bundle sfxpack makes of it

The seeds are written afresh: OUT/<target>/ is emptied first.
"""
import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

YEAR_2000 = 0x01BF53EB256D4000  # 2000-01-01 00:00 UTC as a FILETIME
ARCHIVE_ATTRIBUTE = 0x20
READ_ONLY = 0x01
HIDDEN = 0x02


# ---- Archives ---------------------------------------------------------------------------------------------

def entry(name: bytes, data: bytes = b"", attributes=ARCHIVE_ATTRIBUTE, time=YEAR_2000, name_length=None,
          data_size=None) -> bytes:
    """One entry; the length fields may be given to say something other than the truth."""
    n = len(name) if name_length is None else name_length
    d = len(data) if data_size is None else data_size
    return struct.pack("<H", n) + name + struct.pack("<IIQ", attributes, d, time) + data


def archive(*entries: bytes, total=None, trailing: bytes = b"") -> bytes:
    body = b"".join(entries)
    length = 4 + len(body) if total is None else total
    return struct.pack("<I", length) + body + trailing


# extract_fuzz input: options (bit 0: code page 932; bits 1-3: destination length; bits 4-6: free disk
# space; bit 7: names limited to the room below the destination, as in the work directory), a 4-byte
# resource size selector (0: all that follows), then the resource's bytes.
DESTINATION_245 = 4  # index of the 245-byte destination: 13 bytes of room for names below it


def extract_seed(resource: bytes, shift_jis=False, destination=0, disk=0, selector=0, work_room=False) -> bytes:
    options = (1 if shift_jis else 0) | destination << 1 | disk << 4 | (0x80 if work_room else 0)
    return bytes([options]) + struct.pack("<I", selector) + resource


HYO = b"\x95\x5c"  # the kanji for "table" in Shift-JIS: its second byte is a backslash

WORKED_EXAMPLE = archive(entry(b"a\\b.txt", b"abc"))
PAYLOAD = archive(entry(b"setup.exe", b"MZ\x90\x00"), entry(b"data\\readme.txt", b"hello"),
                  entry(b"empty.dat"), entry(b"sub\\deeper\\f.dat", b"f" * 7))


def extract_seeds():
    long_name = b"n" * 259
    return {
        "worked-example": extract_seed(WORKED_EXAMPLE),
        "payload-four-entries": extract_seed(PAYLOAD),
        "shift-jis-trail-backslash": extract_seed(archive(entry(HYO + b"\\x.txt", b"x")), shift_jis=True),
        "shift-jis-name-under-1252": extract_seed(archive(entry(HYO + b"\\x.txt", b"x"))),
        "shift-jis-lead-byte-last": extract_seed(archive(entry(b"dir\\\x95", b"l")), shift_jis=True),
        "empty-archive": extract_seed(archive()),
        "total-length-zero": extract_seed(struct.pack("<I", 0)),
        "resource-of-three-bytes": extract_seed(b"\x20\x00\x00"),
        "total-length-beyond-resource": extract_seed(WORKED_EXAMPLE, selector=20),
        "trailing-bytes-after-total": extract_seed(archive(entry(b"t.txt", b"t"), trailing=b"\xff\xff")),
        "name-length-zero": extract_seed(archive(entry(b"ok", b"1"), entry(b"", b"x"))),
        "name-length-260": extract_seed(archive(entry(b"ok", b"1"), entry(b"n" * 260, b"x"))),
        "name-with-zero-byte": extract_seed(archive(entry(b"ok", b"1"), entry(b"a\x00b", b"x"))),
        "data-beyond-total": extract_seed(archive(entry(b"ok", b"1"), entry(b"big", b"x", data_size=0xFFFFFFF0))),
        "fixed-part-beyond-total": extract_seed(archive(entry(b"ok", b"1"), struct.pack("<H", 3) + b"abc\x20")),
        "one-byte-left-for-name-length": extract_seed(archive(entry(b"ok", b"1"), b"\x01")),
        "odd-offsets-and-empty-file": extract_seed(archive(entry(b"a", b""), entry(b"bb", b"123"),
                                                           entry(b"ccc", b"4567"))),
        "same-name-twice": extract_seed(archive(entry(b"f.txt", b"first"), entry(b"F.TXT", b"second"))),
        "read-only-then-same-name": extract_seed(archive(entry(b"r.txt", b"r", READ_ONLY), entry(b"r.txt", b"s"))),
        "hidden-then-same-name": extract_seed(archive(entry(b"h.txt", b"h", HIDDEN), entry(b"h.txt", b"i"))),
        "file-where-directory-is-needed": extract_seed(archive(entry(b"a", b"file"), entry(b"a\\b", b"x"))),
        "leading-and-double-backslash": extract_seed(archive(entry(b"\\lead.txt", b"l"), entry(b"d\\\\e.txt", b"e"))),
        "name-ends-in-separator": extract_seed(archive(entry(b"dir\\", b""))),
        "dots-and-parent": extract_seed(archive(entry(b"..\\up.txt", b"u"), entry(b"x\\.\\y.", b"y"))),
        "invalid-characters": extract_seed(archive(entry(b"a:b", b"c"), entry(b"q?.txt", b"d"))),
        "longest-name": extract_seed(archive(entry(long_name, b"L"))),
        "long-name-deep-destination": extract_seed(archive(entry(b"s\\" + b"m" * 40, b"M")), destination=5),
        "deepest-destination": extract_seed(PAYLOAD, destination=7),
        "disk-fills-in-second-entry": extract_seed(archive(entry(b"ok.txt", b"ok"), entry(b"f.dat", b"12345")),
                                                   disk=3),
        "no-disk-space-at-all": extract_seed(PAYLOAD, disk=1),
        "work-room-name-just-fits": extract_seed(archive(entry(b"f" * 13, b"1"), entry(b"g" * 14, b"2")),
                                                 destination=DESTINATION_245, work_room=True),
        "work-room-directory-too-long-to-search": extract_seed(archive(entry(b"d" * 9 + b"\\x", b"1"),
                                                                       entry(b"d" * 10 + b"\\y", b"2")),
                                                               destination=DESTINATION_245, work_room=True),
        # Its outer directory "a" would fit; the inner one, 11 bytes in, leaves no room for "\\*.*".
        "work-room-inner-directory-too-long-to-search": extract_seed(archive(entry(b"a\\" + b"d" * 9 + b"\\x", b"1")),
                                                                     destination=DESTINATION_245, work_room=True),
        "work-room-payload": extract_seed(PAYLOAD, work_room=True),
        "odd-attributes-and-time": extract_seed(archive(entry(b"o", b"o", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF))),
    }


# ---- Command lines ----------------------------------------------------------------------------------------

def command_tail_seed(line: bytes, shift_jis=False) -> bytes:
    return bytes([1 if shift_jis else 0]) + line


def command_tail_seeds():
    return {
        "name-only": command_tail_seed(b"launcher.exe"),
        "empty": command_tail_seed(b""),
        "name-and-target": command_tail_seed(b"launcher.exe C:\\Target"),
        "blanks-kept-in-tail": command_tail_seed(b"launcher.exe   C:\\My Target  "),
        "quoted-name": command_tail_seed(b"\"C:\\Program Files\\setup launcher.exe\" D:\\x"),
        "quoted-name-directly-followed": command_tail_seed(b"\"a.exe\"C:\\Target"),
        "unclosed-quote": command_tail_seed(b"\"C:\\Downloads\\a.exe C:\\Target"),
        "empty-quotes": command_tail_seed(b"\"\" tail"),
        "tabs-and-control-bytes": command_tail_seed(b"a.exe\t\x01\x1f\x20X\tY "),
        "unquoted-name-ends-at-tab": command_tail_seed(b"a.exe\tC:\\T"),
        "quoted-tail-keeps-quotes": command_tail_seed(b"a.exe \"C:\\T\""),
        "lead-byte-before-quote": command_tail_seed(b"\"\x95\"\" rest", shift_jis=True),
        "lead-byte-before-quote-1252": command_tail_seed(b"\"\x95\"\" rest"),
        "lead-byte-last-in-quote": command_tail_seed(b"\"abc\x95", shift_jis=True),
        "kanji-path-quoted": command_tail_seed(b"\"C:\\" + HYO + b"\\a.exe\" " + HYO, shift_jis=True),
        "high-bytes-unquoted": command_tail_seed(b"caf\xe9.exe \xe0\x80 X", shift_jis=True),
    }


# ---- PE32 bundles -----------------------------------------------------------------------------------------

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000
IMAGE_BASE = 0x400000
RT_DIALOG, RT_STRING, RT_RCDATA, RT_MANIFEST = 5, 6, 10, 24


def align(value, to):
    return (value + to - 1) // to * to


def resource_section(resources, section_rva):
    """The bytes of a resource section holding (type, name, language, data) tuples; type and name are
    numbers or strings, ordered as the loader expects."""
    def key(ident):
        return (0, ident) if isinstance(ident, str) else (1, ident)

    tree = {}
    for type_, name, language, data in resources:
        tree.setdefault(type_, {}).setdefault(name, []).append((language, data))

    def table_size(count):
        return 16 + 8 * count

    types = sorted(tree, key=key)
    tables_size = table_size(len(types))
    for t in types:
        tables_size += table_size(len(tree[t]))
        for n in tree[t]:
            tables_size += table_size(len(tree[t][n]))
    leaves = [(t, n, lang, data) for t in types for n in sorted(tree[t], key=key)
              for lang, data in sorted(tree[t][n])]
    data_entries_at = tables_size
    strings_at = data_entries_at + 16 * len(leaves)
    names = sorted({i for t in types for i in [t, *tree[t]] if isinstance(i, str)})
    string_offsets, strings = {}, b""
    for text in names:
        string_offsets[text] = strings_at + len(strings)
        encoded = text.encode("utf-16-le")
        strings += struct.pack("<H", len(encoded) // 2) + encoded
    blobs_at = align(strings_at + len(strings), 8)
    blob_offsets, blobs = [], b""
    for _, _, _, data in leaves:
        blob_offsets.append(blobs_at + len(blobs))
        blobs += data + b"\0" * (align(len(data), 8) - len(data))

    def ident_field(ident):
        return 0x80000000 | string_offsets[ident] if isinstance(ident, str) else ident

    def table(entries):
        named = sum(isinstance(i, str) for i, _ in entries)
        head = struct.pack("<IIHHHH", 0, 0, 4, 0, named, len(entries) - named)
        return head + b"".join(struct.pack("<II", ident_field(i), target) for i, target in entries)

    # Offsets of each table, in the order they are written: root, type tables, then name tables.
    type_table_at, name_table_at, at = {}, {}, table_size(len(types))
    for t in types:
        type_table_at[t] = at
        at += table_size(len(tree[t]))
    for t in types:
        for n in sorted(tree[t], key=key):
            name_table_at[(t, n)] = at
            at += table_size(len(tree[t][n]))
    out = table([(t, 0x80000000 | type_table_at[t]) for t in types])
    for t in types:
        out += table([(n, 0x80000000 | name_table_at[(t, n)]) for n in sorted(tree[t], key=key)])
    leaf_index = 0
    for t in types:
        for n in sorted(tree[t], key=key):
            entries = []
            for lang, _ in sorted(tree[t][n]):
                entries.append((lang, data_entries_at + 16 * leaf_index))
                leaf_index += 1
            out += table(entries)
    for (_, _, _, data), offset in zip(leaves, blob_offsets):
        out += struct.pack("<IIII", section_rva + offset, len(data), 0, 0)
    out += strings + b"\0" * (blobs_at - strings_at - len(strings)) + blobs
    return out


def pe_checksum(image: bytes, checksum_offset: int) -> int:
    total = 0
    padded = image + b"\0" * (len(image) % 2)
    for i in range(0, len(padded), 2):
        if checksum_offset <= i < checksum_offset + 4:
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def pe_bundle(resources, checksum=True, break_checksum=False, resource_bytes=None) -> bytes:
    """A minimal PE32 GUI image: .text (one ret), .rsrc with `resources` (or exactly `resource_bytes`),
    .reloc with one block."""
    text = b"\xc3"
    text_rva = SECTION_ALIGNMENT
    rsrc_rva = text_rva + SECTION_ALIGNMENT
    rsrc = resource_section(resources, rsrc_rva) if resource_bytes is None else resource_bytes
    reloc_rva = rsrc_rva + align(len(rsrc), SECTION_ALIGNMENT)
    reloc = struct.pack("<IIHH", text_rva, 12, 0x3000, 0)
    sections = [(b".text", text, text_rva, 0x60000020), (b".rsrc", rsrc, rsrc_rva, 0x40000040),
                (b".reloc", reloc, reloc_rva, 0x42000040)]
    size_of_image = reloc_rva + align(len(reloc), SECTION_ALIGNMENT)

    headers_size = FILE_ALIGNMENT
    raw_at, section_table, raw = headers_size, b"", b""
    for name, content, rva, flags in sections:
        raw_size = align(len(content), FILE_ALIGNMENT)
        section_table += struct.pack("<8sIIIIIIHHI", name, len(content), rva, raw_size, raw_at, 0, 0, 0, 0, flags)
        raw += content + b"\0" * (raw_size - len(content))
        raw_at += raw_size

    directories = [(0, 0)] * 16
    directories[2] = (rsrc_rva, len(rsrc))
    directories[5] = (reloc_rva, len(reloc))
    optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 2, 30, align(len(text), FILE_ALIGNMENT),
                           align(len(rsrc), FILE_ALIGNMENT) + align(len(reloc), FILE_ALIGNMENT), 0, text_rva,
                           text_rva, rsrc_rva, IMAGE_BASE, SECTION_ALIGNMENT, FILE_ALIGNMENT, 4, 0, 0, 0, 4, 0, 0,
                           size_of_image, headers_size, 0, 2, 0x0140, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", rva, size) for rva, size in directories)
    coff = struct.pack("<HHIIIHH", 0x14C, len(sections), 946684800, 0, 0, len(optional), 0x0122)
    dos = b"MZ" + b"\0" * 0x3A + struct.pack("<I", 0x40)
    head = dos + b"PE\0\0" + coff + optional + section_table
    image = bytearray(head + b"\0" * (headers_size - len(head)) + raw)
    checksum_offset = 0x40 + 4 + 20 + 64
    if checksum:
        value = pe_checksum(bytes(image), checksum_offset) ^ (1 if break_checksum else 0)
        image[checksum_offset:checksum_offset + 4] = struct.pack("<I", value)
    return bytes(image)


def launcher_resources(arc):
    dialog = (RT_DIALOG, "IDD_EXTRACT", 1041, b"\x01\x00\xff\xff" + b"\0" * 20)
    strings = (RT_STRING, 7, 1041, b"\0" * 8 + struct.pack("<H", 3) + "展開中".encode("utf-16-le") + b"\0" * 14)
    return [dialog, strings] + ([(RT_RCDATA, "ARCDATA", 1041, arc)] if arc is not None else [])


def sfxpack_readers_seeds():
    bad_names = archive(entry(b"CON.txt", b"c"), entry(b"..\\x", b"x"))
    return {
        "bundle-worked-example": pe_bundle(launcher_resources(WORKED_EXAMPLE)),
        "bundle-payload": pe_bundle(launcher_resources(PAYLOAD)),
        "bundle-shift-jis-name": pe_bundle(launcher_resources(archive(entry(HYO + b"\\x.txt", b"x")))),
        "bundle-empty-archive": pe_bundle(launcher_resources(archive())),
        "bundle-without-checksum": pe_bundle(launcher_resources(WORKED_EXAMPLE), checksum=False),
        "bundle-wrong-checksum": pe_bundle(launcher_resources(WORKED_EXAMPLE), break_checksum=True),
        "bundle-without-archive": pe_bundle(launcher_resources(None)),
        "bundle-archive-in-two-languages": pe_bundle(launcher_resources(WORKED_EXAMPLE) +
                                                     [(RT_RCDATA, "ARCDATA", 1033, archive())]),
        "bundle-names-windows-refuses": pe_bundle(launcher_resources(bad_names)),
        "bundle-total-length-short": pe_bundle(launcher_resources(archive(entry(b"a", b"1"), total=10))),
        "bundle-name-length-zero": pe_bundle(launcher_resources(archive(entry(b"", b"x")))),
        "archive-worked-example": WORKED_EXAMPLE,
        "archive-payload": PAYLOAD,
        "archive-same-name-ignoring-case": archive(entry(b"a.txt", b"1"), entry(b"A.TXT", b"2")),
        "archive-data-beyond-total": archive(entry(b"big", b"x", data_size=0xFFFFFFF0)),
        "dos-header-only": b"MZ" + b"\0" * 62,
        # Manifests as a maker's file and inside a setup.exe's resources: the classes of malformation both
        # builds refuse before their parsers, and UTF-16 with its byte-order mark.
        "manifest-malformed-classes": MALFORMED_MANIFEST,
        "manifest-utf16": UTF16_MANIFEST,
        "setup-with-utf16-manifest": pe_bundle([(RT_MANIFEST, 1, 1033, UTF16_MANIFEST)]),
    }


MALFORMED_MANIFEST = (b'<?xml version="1.0" encoding="UTF-8"?>\n<assembly xmlns="urn:schemas-microsoft-com:asm.v1" '
                      b'xmlns:xml="urn:x" manifestVersion="1.0"><?XmL x?><description a="&#xD800;&amp;&lt;">a & b'
                      b'<!-- \x01 \xef\xbf\xbe -- --><![CDATA[&]]>&nbsp;&#65;</description></assembly>\n')
UTF16_MANIFEST = ("\ufeff<?xml version='1.0' encoding='UTF-16'?>\n<assembly xmlns='urn:schemas-microsoft-com:asm.v1' "
                  "manifestVersion='1.0'><trustInfo xmlns='urn:schemas-microsoft-com:asm.v3'><security>"
                  "<requestedPrivileges><requestedExecutionLevel level='highestAvailable' uiAccess='true'/>"
                  "</requestedPrivileges></security></trustInfo></assembly>").encode("utf-16-le")


# ---- Reproducers of findings ------------------------------------------------------------------------------

def resource_table(ids_and_targets, named=0):
    return struct.pack("<IIHHHH", 0, 0, 0, 0, named, len(ids_and_targets) - named) + b"".join(
        struct.pack("<II", ident, target) for ident, target in ids_and_targets)


SUBTABLE = 0x80000000


def regression_inputs():
    """Small reproducers, kept in tests/fuzz/regressions: each once made a target fail."""
    # A resource type whose name table is empty, with more of the section behind it: reading its zero
    # entries handed memcpy a null address.
    empty_table = resource_table([(RT_RCDATA, SUBTABLE | 24)]) + resource_table([]) + bytes(16)
    return {
        # Under 932 the blank after the lead byte 0x95 is its trail byte; the simulated Windows dropped it as
        # a trailing blank and made a file whose name ends in a lone lead byte.
        "extract_fuzz": {"shift-jis-name-ending-in-trail-byte-blank":
                         extract_seed(archive(entry(b"\x95 ", b"x")), shift_jis=True),
                         # The blank after the slash vanished as a last name of blanks, and the file was made
                         # as "a." - a name the simulated Windows' own path rules then trim to "a".
                         "last-name-of-blanks-after-a-dot": extract_seed(archive(entry(b"a./ ", b"x")))},
        "sfxpack_readers_fuzz": {"empty-resource-table": pe_bundle([], resource_bytes=empty_table)},
    }


def large_regression_inputs():
    """Reproducers too large to keep (hundreds of KB) and beyond what the fuzzer's inputs reach, made when
    the regressions are replayed."""
    # Every entry of one table leads to the same second table, whose every entry leads to the same empty
    # third: 2000 x 2000 table reads unless the reader bounds them.
    count = 2000
    second, third = 16 + 8 * count, 2 * (16 + 8 * count)
    shared_tables = (resource_table([(1, SUBTABLE | second)] * count) + resource_table([(1, SUBTABLE | third)] * count) +
                     resource_table([]) + bytes(16))
    # 20000 entries named by one string of 65535 UTF-16 units: read as 20000 names, 2.6 GB.
    count, units = 20000, 65535
    name_at = 16 + 8 * count
    shared_name = (resource_table([(0x80000000 | name_at, SUBTABLE)] * count, named=count) +
                   struct.pack("<H", units) + "A".encode("utf-16-le") * units + bytes(16))
    # Files larger than the pieces the extractor writes them in (256 KiB at most): one with a remainder,
    # one of exactly 1 MiB, a whole number of pieces.
    pieces = archive(entry(b"big\\pieces.bin", bytes(range(256)) * 2345 + b"end"),
                     entry(b"mib.bin", b"\xa5" * 2 ** 20), entry(b"after.txt", b"after"))
    return {"sfxpack_readers_fuzz": {"resource-tables-sharing-subtables": pe_bundle([], resource_bytes=shared_tables),
                                     "resource-names-sharing-one-long-name": pe_bundle([], resource_bytes=shared_name)},
            "extract_fuzz": {"files-in-several-pieces": extract_seed(pieces)}}


# ---- Seeds from the build ---------------------------------------------------------------------------------

def build_seeds(launcher: pathlib.Path, sfxpack: pathlib.Path):
    """The real launcher, and a bundle of it made by sfxpack, for the PE readers."""
    seeds = {"launcher-exe": launcher.read_bytes()}
    if sfxpack is None:
        return seeds
    with tempfile.TemporaryDirectory() as work:
        payload = pathlib.Path(work, "payload")
        (payload / "data").mkdir(parents=True)
        (payload / "setup.exe").write_bytes(b"MZ")
        (payload / "data" / "readme.txt").write_text("hello\n")
        bundle = pathlib.Path(work, "bundle.exe")
        subprocess.run([str(sfxpack), "create", "--quiet", "-o", str(bundle), "--stub", str(launcher), str(payload)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env={**os.environ, "SOURCE_DATE_EPOCH": "946684800"})
        seeds["sfxpack-bundle"] = bundle.read_bytes()
    return seeds


def write(out: pathlib.Path, target: str, seeds: dict):
    folder = out / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in seeds.items():
        (folder / name).write_bytes(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", type=pathlib.Path, default=HERE / "corpus")
    parser.add_argument("--launcher", type=pathlib.Path, help="add this launcher.exe to the PE readers' seeds")
    parser.add_argument("--sfxpack", type=pathlib.Path, help="with --launcher: add a bundle this sfxpack makes")
    args = parser.parse_args()

    targets = {"extract_fuzz": extract_seeds(), "command_tail_fuzz": command_tail_seeds(),
               "sfxpack_readers_fuzz": sfxpack_readers_seeds()}
    for target in targets:
        shutil.rmtree(args.out / target, ignore_errors=True)
    for target, seeds in targets.items():
        write(args.out, target, seeds)
    for target, inputs in regression_inputs().items():
        write(HERE / "regressions", target, inputs)
    if args.launcher:
        write(args.out, "sfxpack_readers_fuzz", build_seeds(args.launcher, args.sfxpack))
    return 0


if __name__ == "__main__":
    sys.exit(main())
