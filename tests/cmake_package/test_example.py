"""The example CMake project built against the build tree's sfxpack package with Ninja and Unix Makefiles:
the bundle is remade exactly when its input changed, cpack makes the same bytes as sfxpack create, and the
bundle runs under Wine and starts its setup.exe."""
import hashlib
import shutil
import subprocess
from pathlib import Path

import pytest

from cmake_package import example_build as example

SFXPACK = example.REPOSITORY / "build" / "sfxpack"
GENERATORS = ["Ninja", "Unix Makefiles"]
# A bundle made from a folder as it is, beside the example's own, for adding and removing files.
FOLDER_BUNDLE = "\nsfxpack_add_bundle(folder_bundle OUTPUT folder-bundle.exe PAYLOAD_DIR extra)\n"


@pytest.fixture(scope="module", autouse=True)
def package():
    if not (example.BUILD_TREE_PACKAGE / "sfxpackConfig.cmake").exists() or not SFXPACK.exists():
        pytest.fail("the build tree's CMake package or build/sfxpack is missing: run scripts/build")
    return example.BUILD_TREE_PACKAGE


def configured(tmp_path, generator, extra_cmake=""):
    return example.prepared(tmp_path, generator, example.BUILD_TREE_PACKAGE, extra_cmake)


def built(build):
    return example.built(build)


def stamp(path):
    return path.stat().st_mtime_ns


def listed(bundle):
    done = subprocess.run([str(SFXPACK), "list", str(bundle)], capture_output=True, check=True)
    return [line.split()[-1] for line in done.stdout.decode().splitlines()]


@pytest.mark.parametrize("generator", GENERATORS)
def test_bundle_is_remade_exactly_when_its_input_changes(tmp_path, generator):
    source, build = configured(tmp_path, generator, FOLDER_BUNDLE)
    built(build)
    bundles = {name: build / name for name in ("greeter-setup.exe", "folder-bundle.exe")}
    assert listed(bundles["greeter-setup.exe"]) == ["docs\\readme.txt", "greeting.txt", "setup.exe"]

    def step(change, remade):
        before = {name: stamp(path) for name, path in bundles.items()}
        change()
        output = built(build)
        after = {name: stamp(path) for name, path in bundles.items()}
        for name in bundles:
            assert (after[name] != before[name]) == (name in remade), \
                f"{generator}: {name} {'not ' if name in remade else ''}remade after {change.__doc__}:\n{output}"
        return output

    def nothing():
        """nothing changed"""
    output = step(nothing, set())
    if generator == "Ninja":
        assert "no work to do" in output

    def touch_data():
        """touching data/greeting.txt"""
        (source / "data" / "greeting.txt").write_text("Hello again.\n")
    step(touch_data, {"greeter-setup.exe"})

    def touch_folder_file():
        """touching extra/readme.txt"""
        (source / "extra" / "readme.txt").touch()
    step(touch_folder_file, {"folder-bundle.exe"})

    def touch_program():
        """changing setup.c"""
        with open(source / "setup.c", "a") as program:
            program.write("/* changed */\n")
    step(touch_program, {"greeter-setup.exe"})

    def add_file():
        """adding extra/docs/new.txt"""
        (source / "extra" / "docs" / "new.txt").write_text("new\n")
    step(add_file, {"folder-bundle.exe"})
    assert "docs\\new.txt" in listed(bundles["folder-bundle.exe"])

    def remove_file():
        """removing extra/docs/old.txt"""
        (source / "extra" / "docs" / "old.txt").unlink()
    step(remove_file, {"folder-bundle.exe"})
    assert "docs\\old.txt" not in listed(bundles["folder-bundle.exe"])
    step(nothing, set())


@pytest.mark.parametrize("generator", GENERATORS)
def test_cpack_makes_the_bytes_sfxpack_create_makes_of_the_installed_tree(tmp_path, generator):
    source, build = configured(tmp_path, generator)
    built(build)
    packed = example.cpack(build)
    assert packed.returncode == 0, packed.stdout.decode() + packed.stderr.decode()
    bundle = build / "packages" / "greeter-1.4.2-setup.exe"
    assert bundle.is_file(), packed.stdout.decode()
    checksum = build / "packages" / "greeter-1.4.2-setup.exe.sha256"
    assert checksum.read_text().split()[0] == hashlib.sha256(bundle.read_bytes()).hexdigest()

    tree = tmp_path / "installed"
    installed = example.run(["cmake", "--install", build, "--prefix", tree], cwd=tmp_path)
    assert installed.returncode == 0, installed.stderr.decode()
    by_hand = tmp_path / "by-hand" / "greeter-1.4.2-setup.exe"
    by_hand.parent.mkdir()
    made = example.run([SFXPACK, "create", "-q", "-o", by_hand, "--execution-level=asInvoker",
                        "--file-version=1.4.2", "--product-version=1.4.2", "--product-name=Greeter",
                        "--company=Example Makers", "--description=Greeter setup", tree], cwd=tmp_path)
    assert made.returncode == 0, made.stderr.decode()
    assert bundle.read_bytes() == by_hand.read_bytes(), "cpack's bundle differs from sfxpack create's"


@pytest.mark.parametrize("edit, message", [
    (("RUNTIME DESTINATION .)", "RUNTIME DESTINATION bin)"), "has no setup.exe at its top"),
    (("RUNTIME DESTINATION .)", "RUNTIME DESTINATION . COMPONENT app)"), "set CPACK_MONOLITHIC_INSTALL ON"),
], ids=["setup-in-bin", "components"])
def test_cpack_with_a_staging_tree_it_cannot_pack_says_what_to_set(tmp_path, edit, message):
    source, build = configured(tmp_path, "Ninja")
    lists = (source / "CMakeLists.txt").read_text()
    assert edit[0] in lists
    (source / "CMakeLists.txt").write_text(lists.replace(*edit))
    built(build)
    packed = example.cpack(build)
    assert packed.returncode != 0
    assert message in " ".join((packed.stdout.decode() + packed.stderr.decode()).split())
    assert not list((build / "packages").glob("*.exe")), "cpack left a bundle behind"


def test_cpack_without_sfxpack_says_what_to_set(tmp_path):
    source, build = configured(tmp_path, "Ninja")
    built(build)
    with open(build / "CPackConfig.cmake", "a") as config:
        config.write(f'set(CPACK_SFXPACK_EXECUTABLE "{tmp_path}/no-such-sfxpack")\n')
    packed = example.cpack(build)
    assert packed.returncode != 0
    assert "CPACK_SFXPACK_EXECUTABLE names" in packed.stdout.decode() + packed.stderr.decode()


@pytest.mark.parametrize("arguments, message", [
    ("OUTPUT b.exe PAYLOAD_DIR data COLOUR red", "unknown argument 'COLOUR'"),
    ("PAYLOAD_DIR data", "OUTPUT <bundle.exe> is missing"),
    ("OUTPUT b.exe", "PAYLOAD_DIR <dir> or FILES <source> AS <name>... is missing"),
    ("OUTPUT b.exe PAYLOAD_DIR data FILES setup.c AS setup.exe", "PAYLOAD_DIR and FILES exclude each other"),
    ("OUTPUT b.exe FILES setup.c setup.exe", "FILES takes <source> AS <name in bundle>"),
    ("OUTPUT b.exe FILES setup.c AS ../setup.exe", "FILES: '../setup.exe' is not a name inside the bundle"),
    ("OUTPUT b.exe PAYLOAD_DIR data ICON", "ICON needs a value"),
    ("OUTPUT b.exe FILES setup.c AS Setup.exe data/greeting.txt AS setup.exe", "FILES: 'setup.exe' is given twice"),
    ("OUTPUT b.exe FILES setup.c AS a//setup.exe", "FILES: 'a//setup.exe' is not a name inside the bundle"),
    ("OUTPUT b.exe FILES setup.c AS setup.exe COMPANNY Acme", "unknown argument 'COMPANNY'"),
    ("OUTPUT b.exe PAYLOAD_DIR data EXECUTION_LEVEL admin", "EXECUTION_LEVEL 'admin' is not asInvoker, "
                                                            "highestAvailable or requireAdministrator"),
])
def test_wrong_arguments_are_a_configure_error_naming_the_argument(tmp_path, arguments, message):
    source = tmp_path / "source"
    shutil.copytree(example.EXAMPLE, source)
    with open(source / "CMakeLists.txt", "a") as lists:
        lists.write(f"\nsfxpack_add_bundle(wrong {arguments})\n")
    done = example.configure(source, tmp_path / "build", "Ninja", example.BUILD_TREE_PACKAGE)
    assert done.returncode != 0
    # CMake wraps long messages.
    assert f"sfxpack_add_bundle(wrong): {message}" in " ".join(done.stderr.decode().split())


def test_bundle_runs_under_wine_and_starts_its_setup(tmp_path):
    source, build = configured(tmp_path, "Ninja")
    built(build)
    example.run_under_wine(build / "greeter-setup.exe", source / "data" / "greeting.txt")


def test_file_taken_out_of_the_files_list_leaves_the_staged_payload(tmp_path):
    source, build = configured(tmp_path, "Unix Makefiles")
    built(build)
    lists = source / "CMakeLists.txt"
    lists.write_text(lists.read_text().replace("data/docs/readme.txt AS docs/readme.txt", ""))
    built(build)
    assert listed(build / "greeter-setup.exe") == ["greeting.txt", "setup.exe"]
    assert sorted(path.name for path in (build / "greeter_bundle.payload").iterdir()) == ["greeting.txt", "setup.exe"]


def probe_project(folder, request):
    """A project that only looks for the package and prints where its program is."""
    folder.mkdir(parents=True)
    (folder / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.20)\nproject(probe NONE)\n"
        f"find_package(sfxpack {request} CONFIG REQUIRED)\n"
        'get_target_property(program sfxpack::sfxpack IMPORTED_LOCATION)\nmessage(STATUS "program=${program}")\n')
    return folder


def test_moved_installation_finds_its_own_program(tmp_path):
    prefix = tmp_path / "moved prefix"
    shutil.copytree(example.BUILD_TREE_PACKAGE, prefix / "lib" / "cmake" / "sfxpack")
    (prefix / "bin").mkdir()
    shutil.copy2(SFXPACK, prefix / "bin" / "sfxpack")
    source = probe_project(tmp_path / "probe", "0.1")
    done = example.run(["cmake", "-S", source, "-B", tmp_path / "build", f"-DCMAKE_PREFIX_PATH={prefix}"], cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert f"program={prefix}/bin/sfxpack\n" in done.stdout.decode()


@pytest.mark.parametrize("request_, found", [("0.1", True), ("0.1.0", True), ("0.2", False), ("1.0", False)])
def test_version_file_answers_for_the_same_minor_version(tmp_path, request_, found):
    source = probe_project(tmp_path / "probe", request_)
    done = example.run(["cmake", "-S", source, "-B", tmp_path / "build",
                        f"-Dsfxpack_DIR={example.BUILD_TREE_PACKAGE}"], cwd=tmp_path)
    assert (done.returncode == 0) == found, done.stdout.decode() + done.stderr.decode()


def test_package_without_its_program_says_what_to_set(tmp_path):
    prefix = tmp_path / "prefix"
    shutil.copytree(example.BUILD_TREE_PACKAGE, prefix / "lib" / "cmake" / "sfxpack")
    source = probe_project(tmp_path / "probe", "0.1")
    done = example.run(["cmake", "-S", source, "-B", tmp_path / "build", f"-DCMAKE_PREFIX_PATH={prefix}"], cwd=tmp_path)
    assert done.returncode != 0
    assert "set SFXPACK_EXECUTABLE to the sfxpack to use" in " ".join(done.stderr.decode().split())
