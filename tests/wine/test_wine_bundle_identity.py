"""What a bundle declares, read back through Wine's own activation-context, version and icon APIs (Wine
ignores execution levels and starts programs whose manifest is malformed, so a run alone proves nothing
about the manifest), and every such bundle run in both modes, unpacking exactly its payload."""
import importlib.util
from pathlib import Path

from support import icons
from support.third_party_programs import PROGRAMS, expected_level, own_manifest, program

from .winelab import expect
from .winelab.lab import tree
from .winelab.scheduler import scenario

# ACTCTX_RUN_LEVEL_... as QueryActCtxW reports them
AS_INVOKER, HIGHEST_AVAILABLE, REQUIRE_ADMIN = "1", "2", "3"
RUN_LEVELS = {"asInvoker": AS_INVOKER, "highestAvailable": HIGHEST_AVAILABLE, "requireAdministrator": REQUIRE_ADMIN}

VERSION_TEXTS = {"CompanyName": "株式会社サンプル", "FileDescription": "サンプルの導入", "ProductName": "Sample Suite",
                 "LegalCopyright": "(C) 2026 Sample", "FileVersion": "1.2.3.4", "ProductVersion": "2.5",
                 "OriginalFilename": "bundle.exe"}
VERSION_OPTIONS = ["--file-version", "1.2.3.4", "--product-version", "2.5", "--company", "株式会社サンプル",
                   "--description", "サンプルの導入", "--product-name", "Sample Suite", "--copyright", "(C) 2026 Sample"]

MAKERS_MANIFEST = b"""<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Maker.Bundle" version="2.0.0.0" processorArchitecture="x86"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>
    <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
  </requestedPrivileges></security></trustInfo>
</assembly>
"""


def _packer_fixtures():
    """tests/packer/pe_fixtures.py, which writes small PE images from the documented layout."""
    spec = importlib.util.spec_from_file_location("pe_fixtures", Path(__file__).parents[1] / "packer" / "pe_fixtures.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def runs_in_both_modes(lab, bundle, payload_names):
    """The bundle unpacks exactly its payload into a target directory, and runs its setup.exe otherwise."""
    target = lab.path(f"target-{bundle.stem}")
    target.mkdir()
    run = lab.run(lab.launch(bundle, tail=lab.win(target)))
    assert run.exit_code == 0, run
    assert tree(target) == sorted(payload_names), f"{bundle.name} unpacked {tree(target)}"
    run = lab.run(lab.launch(bundle))
    assert run.exit_code == 0, run
    assert run.setup is not None, f"{bundle.name}: setup.exe did not run"
    assert run.setup.file_names() == set(payload_names), run.setup.file_names()
    expect.no_message_box(run)
    expect.work_directories_gone(lab)


@scenario(cases={"legacy installer without a manifest": "legacy", "installer declaring asInvoker": "current"})
def test_AutoLevel_FollowsTheInstaller_AndReadsBackThroughTheActivationContext(lab, case):
    control = ["exit 0"]
    if case == "legacy":
        payload = lab.payload({"setup.exe": lab.legacy_setup_data()}, control=control, setup=False)
    else:
        payload = lab.payload({}, control=control)
    bundle = lab.bundle(payload)
    found = lab.identity(bundle)
    level = REQUIRE_ADMIN if case == "legacy" else AS_INVOKER
    assert found["actctx"] == ["ok", level, "0"], f"{case}: the activation context says {found['actctx']}"
    assert found["version"] == ["none"], "no version option, no version resource"
    assert found["icons"] == ["1"] and found["large"] == ["32", "32"] and found["small"] == ["16", "16"], \
        f"the launcher's own icon: {found}"
    runs_in_both_modes(lab, bundle, ["setup.exe", "control.txt"])


@scenario
def test_IconAndVersionTexts_ReadBackThroughWinesVersionAndShellApis(lab):
    (lab.path("app.ico")).write_bytes(icons.standard_icon())
    payload = lab.payload({"data.txt": b"data"}, control=["exit 0"])
    bundle = lab.bundle(payload, options=["--icon", str(lab.path("app.ico")), *VERSION_OPTIONS])
    found = lab.identity(bundle)
    assert found["actctx"] == ["ok", AS_INVOKER, "0"]
    assert found["fixed"] == ["1.2.3.4", "2.5.0.0", str(0x4), str(0x1)], found.get("fixed")
    assert found["translation"] == ["1041", "1200"]
    strings = {key[len("string "):]: value[0] for key, value in found.items() if key.startswith("string ")}
    assert strings == VERSION_TEXTS
    # The .ico holds one icon of three images: 32 x 32 and 16 x 16 (uncompressed) and a PNG 256 x 256.
    assert found["icons"] == ["1"]
    assert (found["large"], found["small"]) == (["32", "32"], ["16", "16"]), found
    runs_in_both_modes(lab, bundle, ["setup.exe", "control.txt", "data.txt"])


@scenario
def test_MakersManifest_IsWhatTheActivationContextReads_AndAMalformedOneFails(lab):
    lab.path("own.manifest").write_bytes(MAKERS_MANIFEST)
    payload = lab.payload({}, control=["exit 0"])
    bundle = lab.bundle(payload, options=["--manifest", str(lab.path("own.manifest"))])
    assert lab.identity(bundle)["actctx"] == ["ok", HIGHEST_AVAILABLE, "0"]

    # The same bundle with its manifest broken after the fact (sfxpack refuses to write one): the probe
    # must see the difference, or its reading of the good ones would prove nothing.
    data = bundle.read_bytes()
    assert data.count(MAKERS_MANIFEST) == 1, "the manifest resource, once, outside the archive's setup.exe"
    broken = lab.path("broken.exe")
    broken.write_bytes(data.replace(MAKERS_MANIFEST, MAKERS_MANIFEST.replace(b"</assembly>", b"</assemblx>")))
    assert lab.identity(broken)["actctx"][0] == "failed"

    none = lab.bundle(payload, name="plain.exe", options=["--execution-level", "none"])
    assert lab.identity(none)["actctx"][0] == "failed", "without a manifest there is no resource 1 to read"
    runs_in_both_modes(lab, bundle, ["setup.exe", "control.txt"])


@scenario
def test_AutoLevel_OfRealThirdPartyPrograms_IsWhatTheirOwnManifestAsks_ReadBackThroughTheActivationContext(lab):
    """Programs from Debian packages as setup.exe (among them win32-loader.exe, whose raw data overlaps):
    Wine reads each one's own manifest at the level pefile reads, and the bundle's at the level it needs."""
    for what, path, package in PROGRAMS:
        data = program(path, package)
        level = RUN_LEVELS[expected_level(data)]
        own = lab.path(f"own-{path.name}")
        own.write_bytes(data)
        if own_manifest(data) is not None and b"requestedExecutionLevel" in own_manifest(data):
            assert lab.identity(own)["actctx"] == ["ok", level, "0"], f"{what}: Wine reads its own manifest otherwise"
        bundle = lab.bundle(lab.payload({"setup.exe": data}, setup=False), name=f"bundle-{path.name}.exe")
        found = lab.identity(bundle)
        assert found["actctx"] == ["ok", level, "0"], f"{what}: the bundle's activation context says {found['actctx']}"


@scenario
def test_Utf16ManifestAndAnIconImageWithoutMask_AreReadAsWinesOwnApisReadThem(lab):
    """A setup.exe whose manifest is UTF-16LE with its byte-order mark, as windres stores one saved so, and
    an icon whose 32 x 32 image is 32-bit without its mask, as a favicon holds it: Wine's activation
    context reads the first, its icon functions draw the second, and so must sfxpack take them."""
    fixtures = _packer_fixtures()
    text = fixtures.installer_manifest("highestAvailable").decode().replace('encoding="UTF-8"', 'encoding="UTF-16"')
    setup = fixtures.pe_image(32, manifest=("\ufeff" + text).encode("utf-16-le"), language=1033)
    own = lab.path("utf16-setup.exe")
    own.write_bytes(setup)
    assert lab.identity(own)["actctx"] == ["ok", HIGHEST_AVAILABLE, "0"], "Wine reads the UTF-16 manifest"
    lab.path("favicon.ico").write_bytes(icons.ico([(32, 32, icons.bitmap_image(32, 32, mask=False)),
                                                   (16, 16, icons.bitmap_image(16, 16))]))
    payload = lab.payload({"setup.exe": setup}, setup=False)
    bundle = lab.bundle(payload, options=["--icon", str(lab.path("favicon.ico"))])
    found = lab.identity(bundle)
    assert found["actctx"] == ["ok", HIGHEST_AVAILABLE, "0"], f"the level setup.exe's UTF-16 manifest asks: {found}"
    assert found["icons"] == ["1"] and found["large"] == ["32", "32"], f"the image without its mask: {found}"
