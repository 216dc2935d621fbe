"""The CMake package in projects written the way real ones are (zlib's and lz4's builds are the models):
absolute install destinations, CPack included before sfxpack's settings, programs in bin/ with a DLL beside
them, values with ';', newlines and '$(...)', names with '$' and '#', names made by generator expressions.
Each is cross-built for 32-bit Windows with the example's toolchain file, with Ninja and Unix Makefiles."""
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from cmake_package import example_build as example

SFXPACK = example.REPOSITORY / "build" / "sfxpack"
GENERATORS = ["Ninja", "Unix Makefiles"]
FIND = "find_package(sfxpack 0.1 CONFIG REQUIRED)\n"

# A library's project as zlib and lz4 have it: a DLL and a command-line program that needs it, both
# installed into bin/, a header into include/; {early} is what comes before the targets (lz4 includes CPack
# there), {late} what comes after them.
TOOL_LISTS = """cmake_minimum_required(VERSION 3.20)
project(tool VERSION 2.1.0 LANGUAGES C)
{early}
add_library(tool SHARED tool.c)
add_executable(toolcli cli.c)
target_link_libraries(toolcli PRIVATE tool)
# mingw's DLLs would otherwise need libgcc_s_dw2-1.dll beside them.
target_link_options(tool PRIVATE -static-libgcc)
target_link_options(toolcli PRIVATE -static-libgcc)
install(TARGETS tool toolcli RUNTIME DESTINATION {bindir} ARCHIVE DESTINATION {libdir})
install(FILES tool.h DESTINATION {includedir})
{late}
"""
TOOL_FILES = {
    "tool.c": "__declspec(dllexport) int tool_answer(void) { return 42; }\n",
    "tool.h": "int tool_answer(void);\n",
    "cli.c": '#include "tool.h"\nint main(void) { return tool_answer() == 42 ? 0 : 1; }\n',
    "setup.c": '#include <windows.h>\n#include "tool.h"\n'
               "int WINAPI WinMain(HINSTANCE i, HINSTANCE p, LPSTR c, int s)\n"
               "{ (void)i; (void)p; (void)c; (void)s; return tool_answer() == 42 ? 0 : 1; }\n",
}
ABSOLUTE = {"bindir": '"${CMAKE_INSTALL_PREFIX}/bin"', "libdir": '"${CMAKE_INSTALL_PREFIX}/lib"',
            "includedir": '"${CMAKE_INSTALL_PREFIX}/include"'}
RELATIVE = {"bindir": "bin", "libdir": "lib", "includedir": "include"}
# The setup program the bundle starts, at the top of the installation with the DLL it needs beside it.
SETUP_AT_TOP = """add_executable(tool_setup WIN32 setup.c)
set_target_properties(tool_setup PROPERTIES OUTPUT_NAME setup)
target_link_libraries(tool_setup PRIVATE tool)
target_link_options(tool_setup PRIVATE -static-libgcc)
install(TARGETS tool_setup tool RUNTIME DESTINATION .)
"""
# The CPack block lz4 has near its top.
LZ4_CPACK = """set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tool compression library")
set(CPACK_PACKAGE_VERSION_MAJOR 2)
set(CPACK_PACKAGE_VERSION_MINOR 1)
set(CPACK_PACKAGE_VERSION_PATCH 0)
include(CPack)
"""
# What the README said to add before sfxpack_cpack() existed.
OLD_BLOCK = """set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${SFXPACK_CPACK_SCRIPT}")
"""


@pytest.fixture(scope="module", autouse=True)
def package():
    if not (example.BUILD_TREE_PACKAGE / "sfxpackConfig.cmake").exists() or not SFXPACK.exists():
        pytest.fail("the build tree's CMake package or build/sfxpack is missing: run scripts/build")


def output(done):
    """What a CMake run printed, its line breaks (CMake wraps messages) turned into blanks."""
    return " ".join((done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace")).split())


def tool_project(folder, early="", late="", destinations=RELATIVE):
    source = folder / "source"
    source.mkdir(parents=True)
    for name, text in TOOL_FILES.items():
        (source / name).write_text(text)
    shutil.copy(example.EXAMPLE / "mingw-i686.cmake", source)
    (source / "CMakeLists.txt").write_text(TOOL_LISTS.format(early=early, late=late, **destinations))
    return source


def configure(source, generator="Ninja", extra=()):
    return example.configure(source, source.parent / "build", generator, example.BUILD_TREE_PACKAGE, extra)


def configured_and_built(source, generator="Ninja", extra=()):
    done = configure(source, generator, extra)
    assert done.returncode == 0, output(done)
    built = example.build(source.parent / "build")
    assert built.returncode == 0, output(built)
    return source.parent / "build", output(built)


def info(bundle):
    done = subprocess.run([str(SFXPACK), "info", "--json", str(bundle)], capture_output=True, check=True)
    return json.loads(done.stdout)


def listed(bundle):
    done = subprocess.run([str(SFXPACK), "list", str(bundle)], capture_output=True, check=True)
    # size, attributes, date, time, then the name, which may hold blanks
    return sorted(line.split(maxsplit=4)[-1] for line in done.stdout.decode().splitlines())


def packages(build):
    return sorted((build / "packages").glob("*.exe")) if (build / "packages").is_dir() else []


# cpack ------------------------------------------------------------------------------------------------------

def test_cpack_stops_an_absolute_destination_before_it_writes_outside_the_staging_folder(tmp_path):
    # zlib's way: every destination under ${CMAKE_INSTALL_PREFIX}, which lies in the test's folder so that a
    # write outside the staging folder shows.
    prefix = tmp_path / "prefix"
    source = tool_project(tmp_path, late=SETUP_AT_TOP + FIND + "sfxpack_cpack()\ninclude(CPack)\n",
                          destinations=ABSOLUTE)
    build, _ = configured_and_built(source, extra=(f"-DCMAKE_INSTALL_PREFIX={prefix}",))
    packed = example.cpack(build)
    assert packed.returncode != 0, "cpack packed an installation with absolute destinations"
    assert "ABSOLUTE path INSTALL DESTINATION forbidden" in output(packed)
    assert f"{prefix}/" in output(packed), "the message does not name the destination"
    assert not prefix.exists(), f"cpack wrote outside its staging folder: {sorted(prefix.rglob('*'))}"
    assert packages(build) == []


def test_readmes_former_cpack_block_is_refused_at_configure_time_before_cpack_can_write_outside(tmp_path):
    prefix = tmp_path / "prefix"
    source = tool_project(tmp_path, late=SETUP_AT_TOP + FIND + OLD_BLOCK + "include(CPack)\n",
                          destinations=ABSOLUTE)
    done = configure(source, extra=(f"-DCMAKE_INSTALL_PREFIX={prefix}",))
    if done.returncode == 0:
        example.build(source.parent / "build")
        example.cpack(source.parent / "build")
        assert not prefix.exists(), f"cpack wrote outside its staging folder: {sorted(prefix.rglob('*'))}"
    assert done.returncode != 0
    assert "call sfxpack_cpack() before include(CPack)" in output(done)


@pytest.mark.parametrize("generator", GENERATORS)
def test_cpack_packs_programs_in_bin_and_the_setup_at_the_top_with_its_dll(tmp_path, generator):
    source = tool_project(tmp_path, late=SETUP_AT_TOP + FIND + "sfxpack_cpack()\ninclude(CPack)\n")
    build, _ = configured_and_built(source, generator)
    packed = example.cpack(build)
    assert packed.returncode == 0, output(packed)
    [bundle] = packages(build)
    assert listed(bundle) == ["bin\\libtool.dll", "bin\\toolcli.exe", "include\\tool.h", "lib\\libtool.dll.a",
                              "libtool.dll", "setup.exe"]


@pytest.mark.parametrize("installed_beside, started", [("tool_setup tool", True), ("tool_setup", False)],
                         ids=["dll-beside-setup", "dll-only-in-bin"])
def test_cpacks_bundle_starts_setup_under_wine_only_with_its_dll_beside_it(tmp_path, installed_beside, started):
    from support.wine64 import console_prefix  # noqa: PLC0415 (boots Wine only when asked)

    setup = SETUP_AT_TOP.replace("install(TARGETS tool_setup tool RUNTIME", f"install(TARGETS {installed_beside} RUNTIME")
    source = tool_project(tmp_path, late=setup + FIND + "sfxpack_cpack()\nset(CPACK_SFXPACK_EXECUTION_LEVEL asInvoker)\n"
                                                 "include(CPack)\n")
    build, _ = configured_and_built(source)
    packed = example.cpack(build)
    assert packed.returncode == 0, output(packed)
    [bundle] = packages(build)
    with console_prefix() as wine:
        copy = wine.root / bundle.name
        shutil.copyfile(bundle, copy)
        wine.user.own(copy)
        done = wine.run([copy], timeout=120)
    # setup.exe ends with 0 once it has called into the DLL; Windows does not start it without the DLL.
    assert (done.returncode == 0) == started, f"exit {done.returncode:#x}: {done.stderr.decode(errors='replace')}"


def test_cpack_without_setup_at_the_top_says_to_install_one_there_with_its_dlls(tmp_path):
    source = tool_project(tmp_path, late=FIND + "sfxpack_cpack()\ninclude(CPack)\n")
    build, _ = configured_and_built(source)
    packed = example.cpack(build)
    assert packed.returncode != 0
    message = output(packed)
    assert "install the program the bundle starts there as setup.exe (it holds bin/toolcli.exe)" in message
    assert "the DLLs it needs beside it" in message
    assert "CPACK_PACKAGING_INSTALL_PREFIX" not in message, "the advice is for the DESTDIR case"


@pytest.mark.parametrize("late, message", [
    (FIND + OLD_BLOCK, "CPACK_EXTERNAL_PACKAGE_SCRIPT set after include(CPack)"),
    (FIND + "sfxpack_cpack()\n", "move find_package(sfxpack) and sfxpack_cpack() above include(CPack)"),
    (FIND + "set(CPACK_SFXPACK_COMPANY Acme)\n", "CPACK_SFXPACK_COMPANY set after include(CPack)"),
], ids=["readme-block-at-the-end", "sfxpack-cpack-at-the-end", "own-setting-at-the-end"])
def test_sfxpack_settings_after_an_early_include_of_cpack_stop_configure(tmp_path, late, message):
    source = tool_project(tmp_path, early=LZ4_CPACK, late=SETUP_AT_TOP + late)
    done = configure(source)
    assert done.returncode != 0, "configured although CPack never sees sfxpack's settings"
    assert message in output(done)


def test_sfxpack_cpack_before_an_early_include_of_cpack_packs_with_the_projects_texts(tmp_path):
    source = tool_project(tmp_path, early=FIND + "sfxpack_cpack()\n" + LZ4_CPACK, late=SETUP_AT_TOP)
    build, _ = configured_and_built(source)
    packed = example.cpack(build)
    assert packed.returncode == 0, output(packed)
    [bundle] = packages(build)
    version = info(bundle)["version"]
    assert version["FileDescription"] == "Tool compression library"
    assert version["fixed FileVersion"] == "2.1.0.0"
    # CPack's placeholder vendor is not the maker's name.
    assert "CompanyName" not in version, version


@pytest.mark.parametrize("settings, expected", [
    ('set(CPACK_PACKAGE_VENDOR "Acme;--execution-level=requireAdministrator")\n',
     {"CompanyName": "Acme;--execution-level=requireAdministrator"}),
    ('set(CPACK_PACKAGE_VERSION "1.2.3-rc1")\n', {"fixed FileVersion": "1.2.3.0", "FileVersion": "1.2.3"}),
    ('set(CPACK_SFXPACK_DESCRIPTION "line1\\nline2 $(id) #x")\n', {"FileDescription": "line1\\nline2 $(id) #x"}),
    ("", {}),
], ids=["semicolon", "pre-release-version", "newline-and-make-syntax", "placeholders"])
def test_cpack_values_reach_the_bundle_whole_and_placeholders_never(tmp_path, settings, expected):
    late = SETUP_AT_TOP + FIND + "sfxpack_cpack()\nset(CPACK_SFXPACK_EXECUTION_LEVEL asInvoker)\n" + settings
    source = tool_project(tmp_path, late=late + "include(CPack)\n")
    build, _ = configured_and_built(source)
    packed = example.cpack(build)
    assert packed.returncode == 0, output(packed)
    [bundle] = packages(build)
    facts = info(bundle)
    assert facts["execution_level"] == "asInvoker", "a value was split into options of its own"
    for key, value in expected.items():
        assert facts["version"].get(key) == value, facts["version"]
    assert "Humanity" not in json.dumps(facts) and "built using CMake" not in json.dumps(facts), facts["version"]


# sfxpack_add_bundle -----------------------------------------------------------------------------------------

def example_copy(folder, extra_cmake, files=None):
    """The example project with files added to its source folder and extra_cmake appended."""
    source = folder / "source"
    shutil.copytree(example.EXAMPLE, source)
    for name, text in (files or {}).items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_text(text)
    with open(source / "CMakeLists.txt", "a") as lists:
        lists.write(extra_cmake)
    return source


VALUES = """
sfxpack_add_bundle(values_bundle OUTPUT values.exe FILES $<TARGET_FILE:greeter_setup> AS setup.exe
    EXECUTION_LEVEL asInvoker
    COMPANY "Acme;--execution-level=requireAdministrator"
    DESCRIPTION "line1\\nline2"
    PRODUCT_NAME "$(id) `id` #x $$y \\\\ \\"q\\" 'a;b'"
    COPYRIGHT "[;x")
"""


@pytest.mark.parametrize("generator", GENERATORS)
def test_every_value_reaches_the_bundle_exactly(tmp_path, generator):
    build, _ = configured_and_built(example_copy(tmp_path, VALUES), generator)
    facts = info(build / "values.exe")
    assert facts["execution_level"] == "asInvoker", "COMPANY was split into two options"
    version = facts["version"]
    assert version["CompanyName"] == "Acme;--execution-level=requireAdministrator"
    assert version["FileDescription"] == "line1\\nline2"
    assert version["ProductName"] == "$(id) `id` #x $$y \\ \"q\" 'a;b'"
    assert version["LegalCopyright"] == "[;x"


NAMES = """
sfxpack_add_bundle(names_bundle OUTPUT names.exe
    FILES $<TARGET_FILE:greeter_setup> AS setup.exe  "data/a b$#.txt" AS "a b$#.txt"  "data/c#d.txt" AS "d/c#d.txt")
sfxpack_add_bundle(folder_bundle OUTPUT folder.exe PAYLOAD_DIR odd)
"""


@pytest.mark.parametrize("generator", GENERATORS)
def test_names_with_dollar_and_hash_are_packed_once_and_again_when_they_change(tmp_path, generator):
    source = example_copy(tmp_path, NAMES, {"data/a b$#.txt": "a\n", "data/c#d.txt": "c\n",
                                           "odd/x$y#z.txt": "x\n", "odd/setup.exe": "not a program\n"})
    build, _ = configured_and_built(source, generator)
    bundles = [build / "names.exe", build / "folder.exe"]
    assert listed(bundles[0]) == ["a b$#.txt", "d\\c#d.txt", "setup.exe"]
    assert listed(bundles[1]) == ["setup.exe", "x$y#z.txt"]
    times = [bundle.stat().st_mtime_ns for bundle in bundles]
    again = example.build(build)
    assert again.returncode == 0, output(again)
    assert [bundle.stat().st_mtime_ns for bundle in bundles] == times, \
        f"{generator} packed again with nothing changed:\n{output(again)}"
    (source / "odd" / "x$y#z.txt").write_text("changed\n")
    (source / "data" / "a b$#.txt").write_text("changed\n")
    changed = example.build(build)
    assert changed.returncode == 0, output(changed)
    assert all(bundle.stat().st_mtime_ns != time for bundle, time in zip(bundles, times)), \
        f"{generator} did not pack again after a change:\n{output(changed)}"


@pytest.mark.parametrize("name, message", [
    # From the staging folder, build/made_names.payload, to the test's own folder.
    ("$<1:../../x.txt>", "FILES: '../../x.txt' is not a name inside the bundle"),
    ("$<1:a//b.txt>", "FILES: 'a//b.txt' is not a name inside the bundle"),
    ("$<LOWER_CASE:SETUP.EXE>", "FILES: 'setup.exe' is given twice"),
])
def test_name_made_by_a_generator_expression_is_checked_at_build_time_like_a_literal_one(tmp_path, name, message):
    source = example_copy(tmp_path, "\nsfxpack_add_bundle(made_names OUTPUT made.exe FILES "
                                    f'$<TARGET_FILE:greeter_setup> AS Setup.exe data/greeting.txt AS "{name}")\n')
    done = configure(source)
    assert done.returncode == 0, output(done)
    built = example.build(source.parent / "build")
    assert built.returncode != 0, "a bad name made by a generator expression was staged"
    assert f"sfxpack_add_bundle(made_names): {message}" in output(built)
    assert not (tmp_path / "x.txt").exists(), "a file was written outside the staging folder"
    assert not (source.parent / "build" / "made.exe").exists()


def test_payload_folder_made_by_the_build_is_allowed(tmp_path):
    source = example_copy(tmp_path, """
add_custom_command(OUTPUT made/setup.exe
    COMMAND "${CMAKE_COMMAND}" -E copy $<TARGET_FILE:greeter_setup> made/setup.exe DEPENDS greeter_setup)
add_custom_target(made_payload DEPENDS made/setup.exe)
sfxpack_add_bundle(made_bundle OUTPUT made.exe PAYLOAD_DIR "${CMAKE_CURRENT_BINARY_DIR}/made" DEPENDS made_payload)
""")
    build, _ = configured_and_built(source)
    assert listed(build / "made.exe") == ["setup.exe"]


def test_several_configurations_in_one_tree_are_refused(tmp_path):
    done = configure(example_copy(tmp_path, ""), "Ninja Multi-Config")
    assert done.returncode != 0
    assert "builds several configurations into one tree" in output(done)


def test_build_log_says_why_the_bundle_asks_for_elevation_and_product_version_follows(tmp_path):
    source = example_copy(tmp_path, "\nsfxpack_add_bundle(elevated OUTPUT elevated.exe "
                                    "FILES $<TARGET_FILE:greeter_setup> AS setup.exe FILE_VERSION 3.2.1)\n")
    build, log = configured_and_built(source)
    assert "execution level requireAdministrator: setup.exe is a 32-bit program" in log
    assert info(build / "elevated.exe")["version"]["fixed ProductVersion"] == "3.2.1.0"


MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security><requestedPrivileges>
      <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
    </requestedPrivileges></security>
  </trustInfo>
</assembly>
"""


def test_relative_manifest_is_read_from_the_source_folder(tmp_path):
    source = example_copy(tmp_path, "\nsfxpack_add_bundle(manifested OUTPUT manifested.exe "
                                    "FILES $<TARGET_FILE:greeter_setup> AS setup.exe MANIFEST data/app.manifest)\n",
                          {"data/app.manifest": MANIFEST})
    build, _ = configured_and_built(source)
    assert info(build / "manifested.exe")["execution_level"] == "highestAvailable"


def test_staged_copy_follows_a_source_whose_time_alone_changed(tmp_path):
    source = example_copy(tmp_path, "")
    build, _ = configured_and_built(source, "Unix Makefiles")
    greeting = source / "data" / "greeting.txt"
    staged = build / "greeter_bundle.payload" / "greeting.txt"
    assert int(staged.stat().st_mtime) == int(greeting.stat().st_mtime)
    # Later than the bundle, so that the build tool runs the staging again; the contents stay the same.
    later = int(time.time()) + 10
    os.utime(greeting, (later, later))
    again = example.build(build)
    assert again.returncode == 0, output(again)
    assert int(staged.stat().st_mtime) == later, "the staged copy kept its old time"
