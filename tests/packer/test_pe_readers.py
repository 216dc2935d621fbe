"""Bundles as readers that we did not write see them: pefile (resources, checksum, data directories, base
relocations) and wrestool from icoutils; and stubs linked in other ordinary ways than the launcher."""
import shutil
import subprocess

import pefile
import pytest

from conftest import LAUNCHER, RT_RCDATA, arcdata_of, expected_archive, make_payload, resources_of, run_sfxpack, text

UNCHANGED_HEADER_FIELDS = ("ImageBase", "AddressOfEntryPoint", "Subsystem", "DllCharacteristics",
                            "MajorSubsystemVersion", "MajorOperatingSystemVersion", "SizeOfHeaders", "FileAlignment",
                            "SectionAlignment", "SizeOfCode")


@pytest.fixture(scope="module")
def bundle(tmp_path_factory):
    folder = tmp_path_factory.mktemp("bundle")
    root = make_payload(folder / "payload", {"setup.exe": b"installer" * 1000,
                                             "data/large.bin": bytes(range(256)) * 8192})
    path = folder / "bundle.exe"
    # Without a manifest the bundle's resources are exactly the launcher's and ARCDATA.
    result = run_sfxpack("create", "--execution-level", "none", "-o", path, root)
    assert result.returncode == 0, text(result.stderr)
    return path, root


def section(image, name):
    return next(s for s in image.sections if s.Name.rstrip(b"\0") == name)


def relocations(image):
    return [(block.struct.VirtualAddress, [(entry.rva, entry.type) for entry in block.entries])
            for block in image.DIRECTORY_ENTRY_BASERELOC]


def test_pefile_finds_every_launcher_resource_and_the_archive_in_japanese(bundle):
    path, root = bundle
    resources = resources_of(path)
    archive_language, archive = resources.pop((RT_RCDATA, "ARCDATA"))
    assert archive_language == 1041
    assert archive == expected_archive(root)
    assert resources == resources_of(LAUNCHER), "every other resource is kept byte for byte, in its language"


def test_pefile_agrees_with_the_checksum(bundle):
    image = pefile.PE(str(bundle[0]))
    assert image.OPTIONAL_HEADER.CheckSum == image.generate_checksum() != 0


def test_sections_and_data_directories_follow_the_grown_resources(bundle):
    launcher, image = pefile.PE(str(LAUNCHER)), pefile.PE(str(bundle[0]))
    for field in UNCHANGED_HEADER_FIELDS:
        assert getattr(image.OPTIONAL_HEADER, field) == getattr(launcher.OPTIONAL_HEADER, field), field
    assert [s.Name for s in image.sections] == [s.Name for s in launcher.sections]
    alignment = image.OPTIONAL_HEADER.SectionAlignment
    for before, after in zip(image.sections, image.sections[1:]):
        end = before.VirtualAddress + max(before.Misc_VirtualSize, 1)
        assert after.VirtualAddress == (end + alignment - 1) // alignment * alignment, after.Name
    last = image.sections[-1]
    assert image.OPTIONAL_HEADER.SizeOfImage == (last.VirtualAddress + last.Misc_VirtualSize + alignment - 1) // alignment * alignment

    resource_directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]]
    rsrc = section(image, b".rsrc")
    assert (resource_directory.VirtualAddress, resource_directory.Size) == (rsrc.VirtualAddress, rsrc.Misc_VirtualSize)
    assert rsrc.PointerToRawData % 4096 == 0, "an archive of 1 MiB or more starts on a page of the file, for Wine to map"
    grown = rsrc.SizeOfRawData - section(launcher, b".rsrc").SizeOfRawData
    assert image.OPTIONAL_HEADER.SizeOfInitializedData == launcher.OPTIONAL_HEADER.SizeOfInitializedData + grown

    relocation_directory = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    reloc = section(image, b".reloc")
    assert reloc.VirtualAddress > section(launcher, b".reloc").VirtualAddress, ".reloc moved behind the archive"
    assert relocation_directory.VirtualAddress == reloc.VirtualAddress
    assert relocations(image) == relocations(launcher)
    for name in ("IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_IAT"):
        index = pefile.DIRECTORY_ENTRY[name]
        assert (image.OPTIONAL_HEADER.DATA_DIRECTORY[index].VirtualAddress ==
                launcher.OPTIONAL_HEADER.DATA_DIRECTORY[index].VirtualAddress), name
    assert [entry.dll for entry in image.DIRECTORY_ENTRY_IMPORT] == [entry.dll for entry in launcher.DIRECTORY_ENTRY_IMPORT]


def test_relocating_the_bundle_patches_its_code_as_it_patches_the_launchers(bundle):
    """What ASLR does at load time: the moved relocation table must still fix up the same code."""
    launcher, image = pefile.PE(str(LAUNCHER)), pefile.PE(str(bundle[0]))
    for module in (launcher, image):
        module.relocate_image(0x10000000)
    for name in (b".text", b".idata"):
        assert section(image, name).get_data() == section(launcher, name).get_data(), name
    assert section(launcher, b".text").get_data() != pefile.PE(str(LAUNCHER)).sections[0].get_data(), \
        "the launcher has relocations in its code, or this check would prove nothing"


def test_wrestool_lists_and_extracts_the_archive(bundle):
    path, root = bundle
    listing = subprocess.run(["wrestool", "-l", str(path)], capture_output=True, check=True).stdout.decode()
    assert "--type=10 --name='ARCDATA' --language=1041" in listing
    for kind in ("--type=5 --name='IDD_EXTRACT' --language=1041", "--type=14 --name='SETUP' --language=1041"):
        assert kind in listing
    extracted = subprocess.run(["wrestool", "-x", "--raw", "--type=10", "--name=ARCDATA", str(path)],
                               capture_output=True, check=True).stdout
    assert extracted == expected_archive(root)


STUB_SOURCE = r"""
#include <windows.h>
static const char message[] = "hello";
int counter = 3;
int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { (void)a; (void)b; (void)c; (void)d;
    return message[counter] + counter; }
"""
STUB_RESOURCES = """LANGUAGE 9, 1
1 RCDATA { "some data" }
OTHER RCDATA { "named" }
STRINGTABLE { 5 "a string" }
"""


@pytest.mark.parametrize("how, flags, relocated", [
    ("relocations behind the resources", ["-s", "-Wl,--dynamicbase"], True),
    ("unstripped: debug sections behind the relocations", ["-g", "-Wl,--dynamicbase"], True),
    ("no relocations: the resources come last", ["-s", "-Wl,--disable-reloc-section"], False),
])
def test_stubs_linked_the_toolchains_usual_way_can_carry_an_archive(tmp_path, how, flags, relocated):
    compiler = shutil.which("i686-w64-mingw32-gcc")
    if compiler is None:
        pytest.fail("i686-w64-mingw32-gcc is missing: scripts/install-deps installs it")
    (tmp_path / "stub.c").write_text(STUB_SOURCE)
    (tmp_path / "stub.rc").write_text(STUB_RESOURCES)
    subprocess.run(["i686-w64-mingw32-windres", "stub.rc", "-O", "coff", "-o", "stub.res"], cwd=tmp_path, check=True)
    subprocess.run([compiler, "-mwindows", "-O1", *flags, "stub.c", "stub.res", "-o", "stub.exe"], cwd=tmp_path,
                   check=True)
    root = make_payload(tmp_path / "payload", {"setup.exe": b"x" * 100000})
    result = run_sfxpack("create", "--execution-level", "none", "--stub", tmp_path / "stub.exe", "-o",
                         tmp_path / "bundle.exe", root)
    assert result.returncode == 0, f"{how}: {text(result.stderr)}"

    stub, image = pefile.PE(str(tmp_path / "stub.exe")), pefile.PE(str(tmp_path / "bundle.exe"))
    assert image.OPTIONAL_HEADER.CheckSum == image.generate_checksum()
    resources = resources_of(tmp_path / "bundle.exe")
    assert resources.pop((RT_RCDATA, "ARCDATA"))[1] == expected_archive(root)
    assert resources == resources_of(tmp_path / "stub.exe")
    # Else a toolchain that links differently would quietly leave the relocations unchecked.
    assert hasattr(stub, "DIRECTORY_ENTRY_BASERELOC") == relocated, \
        f"{how}: the stub was linked {'without' if relocated else 'with'} relocations"
    if relocated:
        assert relocations(image) == relocations(stub)
        unrelocated = section(stub, b".text").get_data()
        stub.relocate_image(0x10000000)
        image.relocate_image(0x10000000)
        assert section(stub, b".text").get_data() != unrelocated, f"{how}: the stub has relocations in its code"
    assert section(image, b".text").get_data() == section(stub, b".text").get_data()
    assert run_sfxpack("verify", tmp_path / "bundle.exe").returncode == 0
