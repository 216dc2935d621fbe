"""Checks of the built launcher.exe as a Windows loader and the shell see it, read with pefile."""
import os
import struct

import pefile
import pytest

from support.launcher_facts import JAPANESE, MESSAGES, PROGRESS_TEXT
from support.pe_resources import resources_in

LAUNCHER = os.environ.get("LAUNCHER_EXE", os.path.join(os.path.dirname(__file__), "..", "..", "build", "launcher.exe"))

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON = 3, 5, 6, 14

# Every call the launcher imports; all exist on Windows 95 and NT 3.51. SetDefaultDllDirectories is looked up
# at run time instead, so it must never appear here.
WIN95_AND_NT351_CALLS = {
    b"KERNEL32.dll": {
        b"CloseHandle", b"CreateDirectoryA", b"CreateFileA", b"CreateProcessA", b"DeleteFileA", b"ExitProcess",
        b"FindClose", b"FindFirstFileA", b"FindNextFileA", b"FindResourceA", b"GetCommandLineA",
        b"GetCurrentDirectoryA", b"GetExitCodeProcess", b"GetFileAttributesA", b"GetModuleHandleA",
        b"GetProcAddress", b"GetStartupInfoA", b"GetTempPathA", b"GetTickCount", b"GetVersion",
        b"IsDBCSLeadByte", b"LoadResource", b"LockResource", b"RemoveDirectoryA", b"SetCurrentDirectoryA",
        b"SetFileAttributesA", b"SetFileTime", b"SizeofResource", b"WaitForSingleObject", b"WriteFile",
        b"lstrcatA", b"lstrcmpA", b"lstrcpyA", b"lstrlenA",
    },
    b"USER32.dll": {
        b"CreateDialogParamA", b"DestroyWindow", b"DispatchMessageA", b"GetDesktopWindow", b"GetWindowRect",
        b"IsDialogMessageA", b"LoadStringA", b"MessageBoxA", b"MoveWindow", b"PeekMessageA", b"TranslateMessage",
        b"WaitForInputIdle", b"wsprintfA",
    },
}


STANDARD_PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


# The static was once 67 units wide at x 55, too narrow for its text in a Japanese font; only its x and width
# changed. The Wine suite measures the text in the dialog's font.
ITEM_X, ITEM_WIDTH = 40, 105


def expected_dialog():
    """The progress dialog, field by field: a plain template with one static text item."""
    head = struct.pack("<IIHhhhhHHH", 0x900000C0, 0, 1, 0, 0, 185, 51, 0, 0, 0)
    font = struct.pack("<H", 9) + utf16z("ＭＳ Ｐゴシック")
    item = struct.pack("<IIhhhhHHH", 0x50020000, 0, ITEM_X, 21, ITEM_WIDTH, 8, 0xFFFF, 0xFFFF, 0x0082)
    item += utf16z(PROGRESS_TEXT) + struct.pack("<H", 0)
    return head + font + item


@pytest.fixture(scope="module")
def image():
    if not os.path.exists(LAUNCHER):
        pytest.fail(f"{LAUNCHER} is missing: run scripts/build first")
    return pefile.PE(LAUNCHER)


@pytest.fixture(scope="module")
def resources(image):
    return resources_in(image)


def test_image_is_a_small_gui_program_for_windows_95_and_nt4(image):
    size = os.path.getsize(LAUNCHER)
    print(f"launcher.exe: {size} bytes")
    assert size <= 8192, f"launcher.exe is {size} bytes, over the 8 KB budget"
    header = image.OPTIONAL_HEADER
    assert image.FILE_HEADER.Machine == 0x14C, "not an i386 image"
    assert header.Magic == 0x10B, "not PE32"
    assert header.Subsystem == 2, "not a GUI program"
    assert (header.MajorSubsystemVersion, header.MinorSubsystemVersion) == (4, 0)
    assert (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion) == (4, 0)
    assert image.FILE_HEADER.Characteristics & 0x0020, "not large-address-aware"


def test_image_asks_for_aslr_and_dep_and_has_no_writable_code(image):
    flags = image.OPTIONAL_HEADER.DllCharacteristics
    assert flags & 0x0040, "DYNAMICBASE missing"
    assert flags & 0x0100, "NXCOMPAT missing"
    relocations = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    assert relocations.Size > 0, "no base relocations: ASLR cannot move the image"
    for section in image.sections:
        writable = section.Characteristics & 0x80000000
        executable = section.Characteristics & 0x20000000
        assert not (writable and executable), f"section {section.Name!r} is writable and executable"


def test_image_imports_only_old_calls_from_kernel32_and_user32(image):
    imported = {entry.dll: {imp.name for imp in entry.imports} for entry in image.DIRECTORY_ENTRY_IMPORT}
    assert set(imported) == set(WIN95_AND_NT351_CALLS), f"imports from {sorted(imported)}"
    for dll, names in imported.items():
        unexpected = names - WIN95_AND_NT351_CALLS[dll]
        assert not unexpected, f"{dll.decode()} imports calls not on Windows 95 / NT 3.51: {sorted(unexpected)}"


def test_resources_are_exactly_dialog_strings_and_icon_in_japanese(resources):
    assert set(resources) == {(RT_DIALOG, "IDD_EXTRACT"), (RT_STRING, 7), (RT_GROUP_ICON, "SETUP"),
                              (RT_ICON, 1), (RT_ICON, 2)}, f"resources: {sorted(map(str, resources))}"
    for key, (language, _) in resources.items():
        assert language == JAPANESE, f"resource {key} has language {language}"


def test_progress_dialog_template_is_byte_exact(resources):
    _, data = resources[(RT_DIALOG, "IDD_EXTRACT")]
    assert len(data) == 96
    assert data == expected_dialog()


def test_string_table_holds_the_five_messages(resources):
    _, block = resources[(RT_STRING, 7)]  # block 7 holds ids 96 to 111
    strings, at = {}, 0
    for index in range(16):
        (length,) = struct.unpack_from("<H", block, at)
        at += 2
        if length:
            strings[96 + index] = block[at:at + 2 * length].decode("utf-16-le")
        at += 2 * length
    assert strings == MESSAGES
    for text in MESSAGES.values():
        assert len(text.encode("cp932")) < 256, "a message does not fit the 256-byte buffer"


@pytest.mark.parametrize("icon_id, size, length", [(1, 32, 744), (2, 16, 296)])
def test_icon_images_are_16_colour_dibs_with_mask(resources, icon_id, size, length):
    _, data = resources[(RT_ICON, icon_id)]
    assert len(data) == length
    header_size, width, height, planes, bits = struct.unpack_from("<IiiHH", data)
    assert (header_size, width, height, planes, bits) == (40, size, 2 * size, 1, 4)
    palette = [tuple(data[40 + 4 * i:43 + 4 * i][::-1]) for i in range(16)]
    assert palette == STANDARD_PALETTE
    colour_bytes = size * size // 2
    mask_bytes = size * ((size + 31) // 32) * 4
    assert len(data) == 40 + 64 + colour_bytes + mask_bytes


def test_icon_group_lists_large_then_small(resources):
    _, data = resources[(RT_GROUP_ICON, "SETUP")]
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind, count) == (0, 1, 2)
    entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]
    assert [(e[0], e[1], e[2], e[5], e[6], e[7]) for e in entries] == [(32, 32, 16, 4, 744, 1), (16, 16, 16, 4, 296, 2)]
