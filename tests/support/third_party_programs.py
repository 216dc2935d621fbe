"""Real Windows programs that other people built, as Debian packages ship them (scripts/install-deps installs
the packages), and the execution level each needs as pefile reads its own manifest."""
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pefile

RT_MANIFEST = 24
I386, AMD64 = 0x14C, 0x8664
WINE32, WINE64 = Path("/usr/lib/i386-linux-gnu/wine/i386-windows"), Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")

# (what it is, the file, the Debian package it comes from)
PROGRAMS = [
    # An installer whose .reloc raw data lies inside the range of .rsrc's; it asks for requireAdministrator.
    ("win32-loader", Path("/usr/share/win32/win32-loader.exe"), "win32-loader"),
    ("NSIS stub, 32-bit", Path("/usr/share/nsis/Stubs/lzma-x86-unicode"), "nsis-common"),
    ("NSIS stub, 64-bit", Path("/usr/share/nsis/Stubs/zlib-amd64-unicode"), "nsis-common"),
    ("Wine's 32-bit msiexec", WINE32 / "msiexec.exe", "libwine:i386"),
    ("Wine's 64-bit msiexec", WINE64 / "msiexec.exe", "libwine"),
    ("Wine's 32-bit uninstaller", WINE32 / "uninstaller.exe", "libwine:i386"),
    ("Wine's 64-bit winecfg", WINE64 / "winecfg.exe", "libwine"),
    ("MinGW's 32-bit libstdc++ DLL", Path("/usr/lib/gcc/i686-w64-mingw32/12-win32/libstdc++-6.dll"),
     "gcc-mingw-w64-i686-win32-runtime"),
    ("MinGW's 64-bit libgcc DLL", Path("/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libgcc_s_seh-1.dll"),
     "gcc-mingw-w64-x86-64-win32-runtime"),
]

_LEVEL_NAMESPACES = ("urn:schemas-microsoft-com:asm.v2", "urn:schemas-microsoft-com:asm.v3")
_CANONICAL = {name.lower(): name for name in ("asInvoker", "highestAvailable", "requireAdministrator")}


def program(path: Path, package: str) -> bytes:
    assert path.is_file(), f"{path} is missing: scripts/install-deps installs {package}"
    return path.read_bytes()


def own_manifest(data: bytes) -> bytes | None:
    """Manifest 1 in whichever language pefile finds first, or None."""
    image = pefile.PE(data=data)
    if not hasattr(image, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for rtype in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.id != RT_MANIFEST:
            continue
        for name in rtype.directory.entries:
            if name.id == 1:
                entry = name.directory.entries[0].data.struct
                return image.get_data(entry.OffsetToData, entry.Size)
    return None


def expected_level(data: bytes) -> str:
    """What the program's manifest asks for; without a level, what Windows demands of it: installer
    detection elevates a 32-bit program and never a 64-bit one."""
    manifest = own_manifest(data)
    if manifest is not None:
        for element in ElementTree.fromstring(manifest).iter():
            namespace, _, local = element.tag[1:].partition("}") if element.tag.startswith("{") else ("", "", element.tag)
            if local == "requestedExecutionLevel" and namespace in _LEVEL_NAMESPACES:
                return _CANONICAL[element.get("level").lower()]
    machine = pefile.PE(data=data, fast_load=True).FILE_HEADER.Machine
    return "requireAdministrator" if machine == I386 else "asInvoker"
