"""What a bundle shows of itself: the manifest and its execution level (chosen from the payload's setup.exe
by default), the icon and the version information, read back by pefile, wrestool and xmllint, signed by
osslsigncode, and reported by `sfxpack info`."""
import hashlib
import json
import os
import struct
import subprocess
from pathlib import Path

import pefile
import pytest

from conftest import (LAUNCHER, RT_RCDATA, SFXPACK, besides_the_level_decision, leftovers, make_payload,
                      raw_archive, raw_entry, resources_of, run_sfxpack, text)
from pe_fixtures import installer_manifest, pe_image
from support import icons

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

EXPECTED_MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="sfxpack.bundle" version="1.0.0.0" processorArchitecture="x86"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="LEVEL" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1"><application>
    <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/><!-- Vista -->
    <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/><!-- 7 -->
    <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/><!-- 8 -->
    <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/><!-- 8.1 -->
    <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/><!-- 10 and 11 -->
  </application></compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>
    <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
  </windowsSettings></application>
</assembly>
"""

NOT_WELL_FORMED = b'<?xml version="1.0"?><assembly xmlns="urn:schemas-microsoft-com:asm.v1"><trustInfo></assembly>'


def manifest_of(path):
    """The bundle's manifest: (language, text), or None."""
    found = resources_of(path).get((RT_MANIFEST, 1))
    return (found[0], found[1].decode("utf-8")) if found else None


def info(path, *options):
    result = run_sfxpack("info", "--json", *options, path)
    assert result.returncode == 0, text(result.stderr)
    return json.loads(result.stdout)


# The auto decision over installers made here: (what setup.exe is, the level expected, a warning expected).
AUTO_CASES = [
    ("32-bit, no manifest", pe_image(32), "requireAdministrator", None),
    ("64-bit, no manifest", pe_image(64), "asInvoker", None),
    ("32-bit, manifest without a level", pe_image(32, installer_manifest()), "requireAdministrator", None),
    ("64-bit, manifest without a level", pe_image(64, installer_manifest()), "asInvoker", None),
    ("32-bit, asinvoker in odd case", pe_image(32, installer_manifest("ASINVOKER"), 1033), "asInvoker", None),
    ("64-bit, highestavailable in odd case", pe_image(64, installer_manifest("HighestAVAILABLE")), "highestAvailable",
     None),
    ("32-bit, requireadministrator in odd case", pe_image(32, installer_manifest("requireadministrator"), 1041),
     "requireAdministrator", None),
    ("32-bit, asInvoker in the asm.v2 namespace",
     pe_image(32, installer_manifest("asInvoker", "urn:schemas-microsoft-com:asm.v2")), "asInvoker", None),
    ("32-bit, level in no namespace Windows reads", pe_image(32, installer_manifest("asInvoker", "urn:other")),
     "requireAdministrator", None),
    ("32-bit, manifest not well-formed", pe_image(32, NOT_WELL_FORMED), "requireAdministrator",
     "Windows will refuse to start it"),
    ("64-bit, manifest not well-formed", pe_image(64, NOT_WELL_FORMED), "asInvoker", "Windows will refuse to start it"),
    ("32-bit, unknown level", pe_image(32, installer_manifest("asAdmin")), "requireAdministrator",
     "Windows will refuse to start it"),
    ("not a PE image", b"MZ but nothing more", "asInvoker", "setup.exe is not a PE image"),
    ("32-bit, manifest nested beyond what is read",
     pe_image(32, installer_manifest("asInvoker").replace(b"</assembly>", b"<a>" * 70 + b"</a>" * 70 + b"</assembly>")),
     "requireAdministrator", "setup.exe's manifest is not read (line "),
]


@pytest.mark.parametrize("case, setup, level, warning", AUTO_CASES, ids=[c[0] for c in AUTO_CASES])
def test_auto_takes_the_level_setup_exe_will_need(tmp_path, case, setup, level, warning):
    root = make_payload(tmp_path / "payload", {"setup.exe": setup, "data.txt": b"d"})
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    assert manifest_of(bundle) == (0, EXPECTED_MANIFEST.replace("LEVEL", level)), case
    if warning:
        assert warning in text(result.stderr), f"{case}: {text(result.stderr)}"
    else:
        lines = text(result.stderr).splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"sfxpack: {bundle}: execution level {level}: "), \
            f"{case}: only the decision, in one line: {text(result.stderr)}"
    archive = raw_archive(raw_entry(b"SETUP.EXE", setup))
    (tmp_path / "archive.bin").write_bytes(archive)
    result = run_sfxpack("embed", "-o", tmp_path / "embedded.exe", tmp_path / "archive.bin")
    assert result.returncode == 0, text(result.stderr)
    assert manifest_of(tmp_path / "embedded.exe")[1] == EXPECTED_MANIFEST.replace("LEVEL", level), \
        f"{case}: embed decides from the archive's setup.exe as create does from the folder's"


def test_auto_without_setup_exe_is_asinvoker_with_a_warning(tmp_path):
    root = make_payload(tmp_path / "payload", {"readme.txt": b"r"})
    result = run_sfxpack("create", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0
    assert "execution level asInvoker: the payload has no setup.exe" in text(result.stderr), text(result.stderr)
    assert manifest_of(tmp_path / "bundle.exe")[1] == EXPECTED_MANIFEST.replace("LEVEL", "asInvoker")
    (tmp_path / "archive.bin").write_bytes(raw_archive(raw_entry(b"readme.txt", b"r")))
    result = run_sfxpack("embed", "-o", tmp_path / "embedded.exe", tmp_path / "archive.bin")
    assert result.returncode == 0 and "no setup.exe" in text(result.stderr), text(result.stderr)


CONSOLE_WARNING = "setup.exe is a console program: "


@pytest.mark.parametrize("options", [[], ["--execution-level", "asInvoker"], ["--execution-level", "none"],
                                     ["--manifest", "MANIFEST"], ["--quiet"]],
                         ids=["auto", "asInvoker", "none", "manifest", "quiet"])
def test_console_setup_exe_is_warned_about_whatever_the_level(tmp_path, options):
    (tmp_path / "maker.manifest").write_bytes(GOOD_MAKERS_MANIFEST)
    options = [str(tmp_path / "maker.manifest") if o == "MANIFEST" else o for o in options]
    for setup, console in [(pe_image(32, subsystem=3), True), (pe_image(64, installer_manifest(), subsystem=3), True),
                           (pe_image(32), False)]:
        root = make_payload(tmp_path / f"payload{len(setup)}{console}", {"setup.exe": setup})
        archive = tmp_path / "archive.bin"
        archive.write_bytes(raw_archive(raw_entry(b"setup.exe", setup)))
        for command, operand in [("create", root), ("embed", archive)]:
            bundle = tmp_path / f"{command}.exe"
            result = run_sfxpack(command, *options, "-o", bundle, operand)
            assert result.returncode == 0, text(result.stderr)
            warnings = [line for line in text(result.stderr).splitlines() if CONSOLE_WARNING in line]
            if not console:
                assert warnings == [], f"{command}: a GUI setup.exe is no console program: {text(result.stderr)}"
                continue
            assert warnings == [f"sfxpack: warning: {bundle}: {CONSOLE_WARNING}when the bundle starts it, the user "
                                "sees a console window of its own that stays open until setup.exe ends, and the "
                                "bundle waits for it. Build the installer as a GUI program (subsystem Windows GUI, "
                                "as -mwindows links it) unless that window is wanted"], \
                f"{command} {options}: one warning, also with --quiet: {text(result.stderr)}"


def test_console_setup_exe_is_told_apart_from_a_gui_one_as_mingw_links_them(tmp_path):
    (tmp_path / "setup.c").write_text("int main(void) { return 0; }\n")
    for flag, subsystem in [("-mconsole", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]),
                            ("-mwindows", pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])]:
        program = tmp_path / flag / "setup.exe"
        program.parent.mkdir()
        subprocess.run(["i686-w64-mingw32-gcc", flag, "-s", tmp_path / "setup.c", "-o", program], check=True)
        assert pefile.PE(program, fast_load=True).OPTIONAL_HEADER.Subsystem == subsystem, "the premise"
        result = run_sfxpack("create", "-o", tmp_path / f"bundle{flag}.exe", program.parent)
        assert result.returncode == 0, text(result.stderr)
        assert (CONSOLE_WARNING in text(result.stderr)) == (flag == "-mconsole"), f"{flag}: {text(result.stderr)}"


@pytest.mark.parametrize("level", ["asInvoker", "highestAvailable", "requireAdministrator"])
def test_given_level_is_written_and_the_manifest_is_valid_xml(tmp_path, level):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "--execution-level", level, "-o", bundle, root).returncode == 0
    language, manifest = manifest_of(bundle)
    assert (language, manifest) == (0, EXPECTED_MANIFEST.replace("LEVEL", level))
    (tmp_path / "manifest.xml").write_text(manifest)
    linted = subprocess.run(["xmllint", "--noout", tmp_path / "manifest.xml"], capture_output=True)
    assert linted.returncode == 0, linted.stderr.decode()
    resources = resources_of(bundle)
    del resources[(RT_MANIFEST, 1)], resources[(RT_RCDATA, "ARCDATA")]
    assert resources == resources_of(LAUNCHER), "the manifest is the only resource added besides the archive"
    assert info(bundle)["execution_level"] == level


@pytest.mark.parametrize("name, texts, warned", [
    ("tool.exe", [], None),
    ("MySetup.exe", [], "its file name holds \"setup\""),
    ("tool.exe", ["--description", "Product Installer"], "its FileDescription holds \"install\""),
    ("tool.exe", ["--product-name", "Fix", "--original-filename", "patch1.exe"], "its OriginalFilename holds \"patch\""),
    ("instalador.exe", [], "its file name holds \"instal\""),
    ("tool.exe", ["--description", "Suite Upgrade"], "its FileDescription holds \"upgrade\""),
])
def test_none_adds_no_manifest_and_warns_where_detection_would_elevate(tmp_path, name, texts, warned):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    bundle = tmp_path / name
    result = run_sfxpack("create", "--execution-level", "none", *texts, "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    assert manifest_of(bundle) is None
    assert info(bundle)["execution_level"] == "none"
    if warned:
        assert warned in text(result.stderr) and "installer detection" in text(result.stderr), text(result.stderr)
    else:
        assert result.stderr == b"", text(result.stderr)


GOOD_MAKERS_MANIFEST = ("""<?xml version="1.0" encoding="UTF-8"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0" xmlns:v3="urn:schemas-microsoft-com:asm.v3">
  <v3:trustInfo><v3:security><v3:requestedPrivileges>
    <v3:requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
  </v3:requestedPrivileges></v3:security></v3:trustInfo>
  <dependency><dependentAssembly><assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls"
    version="6.0.0.0" processorArchitecture="x86" publicKeyToken="6595b64144ccf1df" language="*"/>
  </dependentAssembly></dependency>
</assembly>
""").encode()


def test_makers_manifest_goes_in_unchanged(tmp_path):
    # A setup.exe that asks no more than the maker's highestAvailable, which would otherwise be warned about.
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32, manifest=installer_manifest("asInvoker"))})
    (tmp_path / "own.manifest").write_bytes(GOOD_MAKERS_MANIFEST)
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--manifest", tmp_path / "own.manifest", "-o", bundle, root)
    assert result.returncode == 0 and not besides_the_level_decision(result.stderr), text(result.stderr)
    assert resources_of(bundle)[(RT_MANIFEST, 1)] == (0, GOOD_MAKERS_MANIFEST)
    assert info(bundle)["execution_level"] == "highestAvailable"


BAD_MANIFESTS = [
    ("not well-formed", b'<?xml version="1.0"?>\n<assembly xmlns="urn:schemas-microsoft-com:asm.v1">\n<file>\n'
                        b'</assembly>', "line 4: not well-formed XML"),
    ("not UTF-8", b'<?xml version="1.0" encoding="UTF-8"?>\n<assembly xmlns="urn:schemas-microsoft-com:asm.v1">'
                  b'<description>caf\xe9</description></assembly>', "line 2: it is not UTF-8 text"),
    ("another encoding declared", b'<?xml version="1.0" encoding="ISO-8859-1"?>\n'
                                  b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1"/>',
     "line 1: its XML declaration names the encoding ISO-8859-1"),
    ("root without the namespace", b'<assembly manifestVersion="1.0"/>', "line 1: the root element must be <assembly>"),
    ("root of another name", b'<manifest xmlns="urn:schemas-microsoft-com:asm.v1"/>',
     "line 1: the root element must be <assembly>"),
    ("unknown asm.v1 child", b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1">\n  <assemblyIdentity name="a"/>\n'
                             b'  <trustInfo/>\n</assembly>', "line 3: <trustInfo> is not an element of the asm.v1"),
    ("namespace declared twice on one element",
     b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n'
     b'  <t:trustInfo xmlns:t="urn:schemas-microsoft-com:asm.v3" xmlns:u="urn:schemas-microsoft-com:asm.v3"/>\n'
     b'</assembly>', "line 2: namespace urn:schemas-microsoft-com:asm.v3 is declared twice on <trustInfo>"),
    # Where libxml2 and XmlLite once disagreed, the limits now decide for both builds alike.
    ("nested 256 deep", b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n' +
     b"<x xmlns='urn:x'>" + b"<a>" * 254 + b"</a>" * 254 + b"</x></assembly>",
     "line 2: elements are nested more than 64 deep"),
    ("a zero byte after the end tag", b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"/>\n\0',
     "line 2: it holds a zero byte"),
    ("XML 1.1", b'<?xml version="1.1" encoding="UTF-8"?>\n<assembly xmlns="urn:schemas-microsoft-com:asm.v1" '
                b'manifestVersion="1.0"><description>&#x1;</description></assembly>',
     "line 1: its XML declaration names version 1.1; a manifest is XML 1.0"),
    ("many attributes", b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">\n<x xmlns="urn:x" ' +
     b" ".join(b'a%d="1"' % i for i in range(300)) + b"/></assembly>", "line 2: an element has more than 256 attributes"),
]


@pytest.mark.parametrize("case, manifest, message", BAD_MANIFESTS, ids=[c[0] for c in BAD_MANIFESTS])
def test_bad_makers_manifest_is_refused_naming_line_and_rule(tmp_path, case, manifest, message):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "own.manifest").write_bytes(manifest)
    result = run_sfxpack("create", "--manifest", tmp_path / "own.manifest", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 1, f"{case}: {text(result.stderr)}"
    assert f"sfxpack: {tmp_path / 'own.manifest'}: {message}" in text(result.stderr), text(result.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []


@pytest.mark.parametrize("option, what", [("--manifest", "a manifest"), ("--icon", "an icon file")])
def test_huge_manifest_or_icon_is_refused_by_its_size_before_it_is_read(tmp_path, option, what):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    huge = tmp_path / "huge"
    with open(huge, "wb") as sparse:
        sparse.truncate(3 << 30)  # 3 GiB that take no disk: reading them would take seconds and the memory
    result = run_sfxpack("create", option, huge, "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 1, text(result.stderr)
    assert f"sfxpack: {huge}: is 3221225472 bytes, more than the " in text(result.stderr), text(result.stderr)
    assert f"that {what} may have" in text(result.stderr), text(result.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []


def test_manifest_of_exactly_the_size_limit_is_taken_and_one_byte_more_refused(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    limit = 1024 * 1024
    for size, taken in ((limit, True), (limit + 1, False)):
        (tmp_path / "own.manifest").write_bytes(GOOD_MAKERS_MANIFEST.ljust(size, b" "))
        result = run_sfxpack("create", "--manifest", tmp_path / "own.manifest", "-o", tmp_path / "bundle.exe", root)
        assert result.returncode == (0 if taken else 1), f"{size} bytes: {text(result.stderr)}"
        if not taken:
            assert f"own.manifest: is {size} bytes, more than the 1.0 MiB that a manifest may have" in \
                text(result.stderr), text(result.stderr)


def test_manifest_and_execution_level_together_are_a_usage_error(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "own.manifest").write_bytes(GOOD_MAKERS_MANIFEST)
    result = run_sfxpack("create", "--manifest", tmp_path / "own.manifest", "--execution-level", "asInvoker",
                         "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 2 and "--manifest and --execution-level" in text(result.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []


@pytest.mark.parametrize("option, value", [
    ("--execution-level", "admin"), ("--execution-level", ""), ("--file-version", "1.2.3.4.5"),
    ("--file-version", "1.65536"), ("--product-version", "1..2"), ("--product-version", "v1"),
    ("--file-version", "-1"), ("--company", ""),
    pytest.param("--description", "caf\udce9", marks=pytest.mark.posix_only(
        reason="a Windows program's arguments are UTF-16: bytes that are not UTF-8 cannot reach it")),
])
def test_malformed_option_value_is_a_usage_error_naming_the_option(tmp_path, option, value):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    result = subprocess.run([str(SFXPACK), "create", option.encode(),
                             value.encode("utf-8", "surrogateescape"), "-o", str(tmp_path / "bundle.exe"), str(root)],
                            capture_output=True)
    assert result.returncode == 2, text(result.stderr)
    assert option in text(result.stderr)
    assert leftovers(tmp_path, "bundle.exe") == []


def group_of(path):
    """(language, [(width, height, planes, bit count, size, id)]) of the icon group SETUP."""
    language, data = resources_of(path)[(RT_GROUP_ICON, "SETUP")]
    count, = struct.unpack_from("<H", data, 4)
    assert len(data) == 6 + 14 * count, "14-byte entries"
    return language, [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(count)]


def test_icon_replaces_the_launchers_and_wrestool_extracts_the_same_images(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    # The 32 x 32 image without its mask, 4,136 bytes as a favicon holds it: Windows draws it by its alpha.
    images = [icons.bitmap_image(32, 32, mask=False), icons.bitmap_image(16, 16), icons.png_image(256, 256)]
    assert len(images[0]) == 4136
    # planes and bit count 0 in the directory: taken from the images' own headers
    (tmp_path / "app.ico").write_bytes(icons.ico([(32, 32, images[0]), (16, 16, images[1]), (256, 256, images[2])],
                                                 planes=0, bit_count=0))
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--icon", tmp_path / "app.ico", "-o", bundle, root)
    assert result.returncode == 0 and not besides_the_level_decision(result.stderr), text(result.stderr)
    language, entries = group_of(bundle)
    assert language == 1041
    assert entries == [(32, 32, 0, 0, 1, 32, len(images[0]), 1), (16, 16, 0, 0, 1, 32, len(images[1]), 2),
                       (0, 0, 0, 0, 1, 32, len(images[2]), 3)]
    resources = resources_of(bundle)
    launcher_icons = {key for key in resources_of(LAUNCHER) if key[0] == RT_ICON}
    assert {key for key in resources if key[0] == RT_ICON} == {(RT_ICON, 1), (RT_ICON, 2), (RT_ICON, 3)}
    assert launcher_icons == {(RT_ICON, 1), (RT_ICON, 2)}, "the launcher's own images had ids 1 and 2"
    for number, image in enumerate(images, start=1):
        assert resources[(RT_ICON, number)][0] == 1041
        extracted = subprocess.run(["wrestool", "-x", "--raw", f"--type={RT_ICON}", f"--name={number}", str(bundle)],
                                   capture_output=True, check=True).stdout
        assert extracted == image, f"icon image {number} as wrestool extracts it"
    rebuilt = subprocess.run(["wrestool", "-x", f"--type={RT_GROUP_ICON}", "--name=SETUP", str(bundle)],
                             capture_output=True, check=True).stdout
    listed = [struct.unpack_from("<II", rebuilt, 6 + 16 * i + 8) for i in range(struct.unpack_from("<H", rebuilt, 4)[0])]
    assert [rebuilt[offset:offset + size] for size, offset in listed] == images, \
        "the .ico that wrestool rebuilds from the group holds the same images"
    assert info(bundle)["icon_sizes"] == ["32x32 32-bit", "16x16 32-bit", "256x256 32-bit"]
    assert run_sfxpack("verify", bundle).returncode == 0


BMP32 = icons.bitmap_image(32, 32)
BAD_ICONS = [
    ("truncated header", b"\0\0\1\0", "truncated"),
    ("truncated directory", struct.pack("<HHH", 0, 1, 2) + b"\0" * 16, "truncated"),
    ("no images", struct.pack("<HHH", 0, 1, 0), "holds no images"),
    ("image beyond the end", icons.ico([(32, 32, BMP32)])[:-10], "image 1 ("),
    ("images overlapping", struct.pack("<HHH", 0, 1, 2) +
     struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(BMP32), 38) +
     struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(BMP32), 38 + 40) + BMP32 + b"\0" * 40, "image 2 overlaps image 1"),
    ("width disagrees with the bitmap", icons.ico([(48, 32, BMP32)]), "the directory says 48 x 32"),
    ("height disagrees with the PNG", icons.ico([(64, 32, icons.png_image(64, 64))]), "the PNG image is 64 x 64"),
    # the mask (128 bytes) may be missing from a 32-bit image, its colour rows not
    ("size shorter than the bitmap", icons.ico([(32, 32, BMP32[:-200])]), "is less than the"),
    ("size cuts the PNG short", icons.ico([(64, 64, icons.png_image(64, 64)[:-12])]), "ends inside the PNG image"),
]


@pytest.mark.parametrize("case, data, message", BAD_ICONS, ids=[c[0] for c in BAD_ICONS])
def test_malformed_icon_is_refused_naming_what_is_wrong(tmp_path, case, data, message):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "bad.ico").write_bytes(data)
    result = run_sfxpack("create", "--icon", tmp_path / "bad.ico", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 1, f"{case}: {text(result.stderr)}"
    assert f"sfxpack: {tmp_path / 'bad.ico'}: is not a usable icon: " in text(result.stderr)
    assert message in text(result.stderr), f"{case}: {text(result.stderr)}"
    assert leftovers(tmp_path, "bundle.exe") == []


def test_icon_of_png_images_only_warns_for_old_windows(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "png.ico").write_bytes(icons.ico([(256, 256, icons.png_image(256, 256)),
                                                  (32, 32, icons.png_image(32, 32))]))
    result = run_sfxpack("create", "--icon", tmp_path / "png.ico", "-o", tmp_path / "bundle.exe", root)
    assert result.returncode == 0
    assert "cannot draw PNG images" in text(result.stderr), text(result.stderr)


NSIS_ICON = Path("/usr/share/nsis/Contrib/Graphics/Icons/nsis3-install.ico")


def depths_by_own_headers(data):
    """The depth of every image of an .ico: a PNG image's from its IHDR, bit depth times channels; a
    bitmap's as its directory entry gives it."""
    depths = []
    for i in range(struct.unpack_from("<H", data, 4)[0]):
        _, _, _, _, _, bit_count, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        if image.startswith(b"\x89PNG"):
            bit_count = image[24] * icons.PNG_CHANNELS[image[25]]
        depths.append(bit_count)
    return depths


PNG_DEPTH_CASES = [
    ("nsis-common's nsis3-install.ico, whose 256 x 256 RGBA PNG image the directory calls 8-bit", None),
    ("RGB, directory says 32", icons.ico([(64, 64, icons.png_image(64, 64, 8, 2))], bit_count=32)),
    ("grey and alpha of 16 bits, directory says 8", icons.ico([(64, 64, icons.png_image(64, 64, 16, 4))], bit_count=8)),
    ("grey, directory says 32", icons.ico([(64, 64, icons.png_image(64, 64, 8, 0))], bit_count=32)),
]


@pytest.mark.parametrize("case, data", PNG_DEPTH_CASES, ids=[c[0] for c in PNG_DEPTH_CASES])
def test_png_image_is_stored_and_reported_at_the_depth_its_header_gives(tmp_path, case, data):
    if data is None:
        assert NSIS_ICON.is_file(), f"{NSIS_ICON} is missing: scripts/install-deps installs nsis-common"
        data = NSIS_ICON.read_bytes()
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "app.ico").write_bytes(data)
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--icon", tmp_path / "app.ico", "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    depths = depths_by_own_headers(data)
    assert [entry[5] for entry in group_of(bundle)[1]] == depths, f"{case}: the group's bit counts"
    sizes = [f"{w or 256}x{h or 256}" for w, h in (struct.unpack_from("<BB", data, 6 + 16 * i)
                                                     for i in range(len(depths)))]
    assert info(bundle)["icon_sizes"] == [f"{size} {depth}-bit" for size, depth in zip(sizes, depths)], case


def test_icon_of_more_images_than_a_bundle_may_hold_is_refused_before_anything_is_written(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    (tmp_path / "many.ico").write_bytes(icons.ico([(1, 1, icons.tiny_bitmap_image())] * 65535, bit_count=1))
    for command in (["create", "--icon", tmp_path / "many.ico", "-o", tmp_path / "bundle.exe", root],
                    ["embed", "--icon", tmp_path / "many.ico", "-o", tmp_path / "bundle.exe", tmp_path / "archive.bin"]):
        (tmp_path / "archive.bin").write_bytes(raw_archive(raw_entry(b"setup.exe", pe_image(32))))
        result = run_sfxpack(*command)
        assert result.returncode == 1, f"{command[0]}: {text(result.stderr)}"
        assert "65535 of them the images of the icon given" in text(result.stderr), text(result.stderr)
        assert "more than the 65536 a bundle may hold" in text(result.stderr), text(result.stderr)
        assert leftovers(tmp_path, "bundle.exe") == [], command[0]


VERSION_OPTIONS = ["--file-version", "1.2.3.4", "--product-version", "2.5", "--product-name", "Sample Suite",
                   "--company", "株式会社サンプル", "--description", "Sample bundle", "--copyright", "© 2026 Sample"]


def string_table(image):
    for info_block in image.FileInfo[0]:
        if info_block.Key == b"StringFileInfo":
            return {table.LangID: {k.decode(): v.decode() for k, v in table.entries.items()}
                    for table in info_block.StringTable}


def test_version_information_as_pefile_reads_it(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    bundle = tmp_path / "Sample-1.2.exe"
    assert run_sfxpack("create", *VERSION_OPTIONS, "-o", bundle, root).returncode == 0
    assert resources_of(bundle)[(RT_VERSION, 1)][0] == 1041
    image = pefile.PE(str(bundle))
    fixed = image.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x00010002, 0x00030004)
    assert (fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x00020005, 0)
    assert (fixed.FileOS, fixed.FileType, fixed.FileFlags) == (0x4, 0x1, 0)
    assert string_table(image) == {b"041104B0": {
        "CompanyName": "株式会社サンプル", "FileDescription": "Sample bundle", "FileVersion": "1.2.3.4",
        "ProductName": "Sample Suite", "ProductVersion": "2.5", "LegalCopyright": "© 2026 Sample",
        "OriginalFilename": "Sample-1.2.exe"}}
    translations = [var.entry for block in image.FileInfo[0] if block.Key == b"VarFileInfo" for var in block.Var]
    assert translations == [{b"Translation": "0x0411 0x04b0"}]
    found = info(bundle)["version"]
    assert found["fixed FileVersion"] == "1.2.3.4" and found["CompanyName"] == "株式会社サンプル"


def unique_members(pairs):
    names = [name for name, _ in pairs]
    assert len(names) == len(set(names)), f"a JSON member appears twice: {names}"
    return dict(pairs)


def test_info_json_keeps_every_stored_version_string_and_no_member_twice(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", *VERSION_OPTIONS, "-o", bundle, root).returncode == 0
    # A version block of another producer's that holds CompanyName twice: the same length as ProductName.
    data = bundle.read_bytes()
    assert data.count("ProductName".encode("utf-16-le")) == 1
    bundle.write_bytes(data.replace("ProductName".encode("utf-16-le"), "CompanyName".encode("utf-16-le")))
    result = run_sfxpack("info", "--json", bundle)
    assert result.returncode == 0, text(result.stderr)
    facts = json.loads(result.stdout, object_pairs_hook=unique_members)
    assert facts["version"]["CompanyName"] == "株式会社サンプル", "the first, as VerQueryValue finds it"
    stored = [tuple(pair) for pair in facts["version_strings"]]
    assert ("CompanyName", "株式会社サンプル") in stored and ("CompanyName", "Sample Suite") in stored, stored
    assert stored.index(("CompanyName", "株式会社サンプル")) < stored.index(("CompanyName", "Sample Suite"))
    assert stored[:2] == [("fixed FileVersion", "1.2.3.4"), ("fixed ProductVersion", "2.5.0.0")], stored
    shown = text(run_sfxpack("info", bundle).stdout)
    assert "  CompanyName: Sample Suite" in shown and "version_strings" not in shown


@pytest.mark.posix_only(reason="a file name of bytes that are not UTF-8 exists on Linux file systems alone")
def test_info_json_of_a_bundle_whose_name_is_not_utf8_is_valid_json(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    bundle = tmp_path / os.fsdecode(b"caf\xe9\x1b.exe")
    assert run_sfxpack("create", "-o", bundle, root).returncode == 0
    result = run_sfxpack("info", "--json", bundle)
    assert result.returncode == 0, text(result.stderr)
    facts = json.loads(result.stdout.decode("utf-8"))
    assert facts["file"].endswith("caf\\xe9\\x1b.exe"), "escaped as the text form shows it"
    assert f"file: {facts['file']}" in text(run_sfxpack("info", bundle).stdout)


def test_without_version_options_there_is_no_version_resource(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32)})
    assert run_sfxpack("create", "-o", tmp_path / "bundle.exe", root).returncode == 0
    assert (RT_VERSION, 1) not in resources_of(tmp_path / "bundle.exe")
    assert info(tmp_path / "bundle.exe")["version"] is None


def test_bundle_with_manifest_icon_and_version_signs_and_verifies(tmp_path, certificate):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32), "data.bin": bytes(range(256)) * 64})
    (tmp_path / "app.ico").write_bytes(icons.standard_icon())
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "--icon", tmp_path / "app.ico", *VERSION_OPTIONS, "-o", bundle, root).returncode == 0
    assert info(bundle)["signed"] is False
    cert, key = certificate
    signed = tmp_path / "signed.exe"
    done = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", bundle, "-out", signed],
                          capture_output=True)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    checked = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed], capture_output=True)
    assert b"Signature verification: ok" in checked.stdout, checked.stdout.decode() + checked.stderr.decode()
    verified = run_sfxpack("verify", signed)
    assert verified.returncode == 0, text(verified.stderr)
    facts = info(signed)
    assert facts["signed"] is True and facts["checksum_holds"] is True
    assert facts["execution_level"] == "requireAdministrator" and len(facts["icon_sizes"]) == 3
    assert facts["version"]["ProductName"] == "Sample Suite"


def test_info_reports_the_file_and_its_archive(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(64), "長い名前/data.bin": b"x" * 5000})
    bundle = tmp_path / "bundle.exe"
    assert run_sfxpack("create", "-o", bundle, root).returncode == 0
    facts = info(bundle)
    data = bundle.read_bytes()
    archive = resources_of(bundle)[(RT_RCDATA, "ARCDATA")][1]
    assert facts["size"] == len(data) and facts["sha256"] == hashlib.sha256(data).hexdigest()
    assert facts["stub_size"] == len(data) - len(archive)
    assert (facts["entries"], facts["payload_bytes"]) == (2, 5000 + len(pe_image(64)))
    assert facts["longest_name"] == "長い名前\\data.bin" and facts["longest_name_bytes"] == len("長い名前\\data.bin".encode("cp932"))
    assert facts["execution_level"] == "asInvoker"
    assert facts["icon_sizes"] == ["32x32 4-bit", "16x16 4-bit"], "the launcher's own icon"
    assert facts["checksum_holds"] is True and facts["page_aligned"] is False and facts["signed"] is False
    big = make_payload(tmp_path / "big", {"setup.exe": pe_image(32), "big.bin": b"\1" * (2 << 20)})
    assert run_sfxpack("create", "-o", tmp_path / "big.exe", big).returncode == 0
    assert info(tmp_path / "big.exe")["page_aligned"] is True
    shown = run_sfxpack("info", bundle)
    assert shown.returncode == 0
    lines = text(shown.stdout).splitlines()
    assert f"SHA-256: {facts['sha256']}" in lines and "execution level: asInvoker" in lines, lines


def test_embed_onto_a_bundle_replaces_what_is_given_and_keeps_the_rest(tmp_path):
    first_root = make_payload(tmp_path / "first", {"setup.exe": pe_image(32)})
    (tmp_path / "app.ico").write_bytes(icons.standard_icon())
    first = tmp_path / "first.exe"
    assert run_sfxpack("create", "--icon", tmp_path / "app.ico", *VERSION_OPTIONS, "-o", first, first_root).returncode == 0
    archive = raw_archive(raw_entry(b"setup.exe", pe_image(32, installer_manifest("asInvoker"))))
    (tmp_path / "archive.bin").write_bytes(archive)

    kept = tmp_path / "kept.exe"
    assert run_sfxpack("embed", "--stub", first, "-o", kept, tmp_path / "archive.bin").returncode == 0
    before, after = resources_of(first), resources_of(kept)
    for key in [(RT_VERSION, 1), (RT_GROUP_ICON, "SETUP"), (RT_ICON, 3)]:
        assert after[key] == before[key], f"{key} kept when its option is not given"
    assert manifest_of(kept)[1] == EXPECTED_MANIFEST.replace("LEVEL", "asInvoker"), \
        "auto decides afresh from the new payload"

    (tmp_path / "small.ico").write_bytes(icons.ico([(16, 16, icons.bitmap_image(16, 16))]))
    replaced = tmp_path / "replaced.exe"
    result = run_sfxpack("embed", "--stub", first, "--icon", tmp_path / "small.ico", "--file-version", "9",
                         "--execution-level", "none", "-o", replaced, tmp_path / "archive.bin")
    assert result.returncode == 0, text(result.stderr)
    after = resources_of(replaced)
    assert {key for key in after if key[0] == RT_ICON} == {(RT_ICON, 1)}, "the old group's images are gone"
    assert group_of(replaced) == (1041, [(16, 16, 0, 0, 1, 32, len(icons.bitmap_image(16, 16)), 1)])
    assert manifest_of(replaced) is None
    assert string_table(pefile.PE(str(replaced)))[b"041104B0"] == {"FileVersion": "9", "OriginalFilename": "replaced.exe"}
    assert run_sfxpack("verify", replaced).returncode == 0


def test_same_input_and_options_give_the_same_bytes(tmp_path):
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(32), "a.txt": b"a"})
    (tmp_path / "app.ico").write_bytes(icons.standard_icon())
    options = ["--icon", tmp_path / "app.ico", *VERSION_OPTIONS]
    made = []
    for name in ("one", "two"):
        (tmp_path / name).mkdir()
        bundle = tmp_path / name / "bundle.exe"
        assert run_sfxpack("create", *options, "-o", bundle, root, env={"SOURCE_DATE_EPOCH": "1700000000"}).returncode == 0
        made.append(bundle.read_bytes())
    assert made[0] == made[1]


def test_stub_resources_in_another_language_are_replaced_in_every_language(tmp_path):
    """A stub linked elsewhere, whose manifest, version and SETUP icon are in English (1033)."""
    (tmp_path / "stub.c").write_text("#include <windows.h>\n"
                                     "int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) { return 0; }\n")
    (tmp_path / "old.ico").write_bytes(icons.ico([(32, 32, icons.bitmap_image(32, 32, (1, 2, 3)))]))
    (tmp_path / "old.manifest").write_bytes(GOOD_MAKERS_MANIFEST)
    (tmp_path / "stub.rc").write_text('LANGUAGE 9, 1\nSETUP ICON "old.ico"\n1 24 "old.manifest"\n'
                                      '1 VERSIONINFO FILEVERSION 9,9,9,9 BEGIN END\n')
    subprocess.run(["i686-w64-mingw32-windres", "stub.rc", "-O", "coff", "-o", "stub.res"], cwd=tmp_path, check=True)
    subprocess.run(["i686-w64-mingw32-gcc", "-mwindows", "-s", "-Wl,--dynamicbase", "stub.c", "stub.res", "-o",
                    "stub.exe"], cwd=tmp_path, check=True)
    stub = resources_of(tmp_path / "stub.exe")
    assert {key: stub[key][0] for key in [(RT_MANIFEST, 1), (RT_VERSION, 1), (RT_GROUP_ICON, "SETUP")]} == \
        {(RT_MANIFEST, 1): 1033, (RT_VERSION, 1): 1033, (RT_GROUP_ICON, "SETUP"): 1033}, "the premise"
    root = make_payload(tmp_path / "payload", {"setup.exe": pe_image(64)})
    (tmp_path / "new.ico").write_bytes(icons.standard_icon())
    bundle = tmp_path / "bundle.exe"
    result = run_sfxpack("create", "--stub", tmp_path / "stub.exe", "--icon", tmp_path / "new.ico",
                         "--file-version", "1", "-o", bundle, root)
    assert result.returncode == 0, text(result.stderr)
    # resources_of fails on a resource left behind in a second language
    resources = resources_of(bundle)
    assert resources[(RT_MANIFEST, 1)] == (0, EXPECTED_MANIFEST.replace("LEVEL", "asInvoker").encode())
    assert resources[(RT_VERSION, 1)][0] == 1041 and resources[(RT_GROUP_ICON, "SETUP")][0] == 1041
    assert {key for key in resources if key[0] == RT_ICON} == {(RT_ICON, 1), (RT_ICON, 2), (RT_ICON, 3)}
    assert all(resources[(RT_ICON, n)][0] == 1041 for n in (1, 2, 3))
