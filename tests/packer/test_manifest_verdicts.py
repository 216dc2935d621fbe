"""One verdict on a malformed manifest in both builds: each class of document below is refused as
--manifest with the same words, and as a setup.exe's manifest makes the bundle that an explicit
requireAdministrator makes, byte for byte; Wine's XmlLite, which reads most of these on, never sees them.
A UTF-16 manifest with its byte-order mark, as windres stores one, is read as the activation context reads it."""
import pytest

from conftest import besides_the_level_decision, make_payload, run_sfxpack, text
from pe_fixtures import installer_manifest, pe_image

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def with_text(inside, attributes="", head=HEAD):
    """An installer's manifest asking highestAvailable, with `inside` and `attributes` on its <description>."""
    body = installer_manifest("highestAvailable").decode().split("\n", 1)[1]
    body = body.replace("<assemblyIdentity", f"<description{attributes}>{inside}</description>\n  <assemblyIdentity", 1)
    return (head + body).encode("utf-8")


# (what, manifest, words the refusal holds)
MALFORMED = [
    ("a & b in text", with_text("a & b"), "an '&' begins no reference"),
    ('x="&#xD800;"', with_text("", ' x="&#xD800;"'), "&#xD800; refers to U+D800"),
    ("a 0x01 byte in a comment", with_text("<!-- \x01 -->"), "it holds the control character U+0001"),
    ("a raw U+FFFE in a comment", with_text("<!-- \ufffe -->"), "it holds U+FFFE"),
    ("<?XmL x?>", with_text("<?XmL x?>"), 'a processing instruction may not be named "XmL"'),
    ('xmlns:xml="urn:x"', with_text("", ' xmlns:xml="urn:x"'), "the prefix xml may be bound to"),
    ('encoding="UTF-16" on 8-bit bytes', with_text("", "", HEAD.replace("UTF-8", "UTF-16")),
     "its declaration names the encoding UTF-16"),
    ("an undefined entity", with_text("&copy;"), "the entity &copy; is not defined"),
    ("'<' in an attribute", with_text("", ' x="<"'), "'<' stands in the value of attribute x"),
    ("-- in a comment", with_text("<!-- a -- b -->"), '"--" stands inside a comment'),
]


def bundle_of(tmp_path, name, *args, setup=None):
    files = {"setup.exe": setup} if setup is not None else {"readme.txt": b"r"}
    root = make_payload(tmp_path / f"payload-{name}", files)
    bundle = tmp_path / f"{name}.exe"
    result = run_sfxpack("create", "-o", bundle, *args, root, env={"SOURCE_DATE_EPOCH": "1700000000"})
    return result, bundle


@pytest.mark.parametrize("what, manifest, words", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_a_malformed_manifest_gets_one_verdict_as_either_input(tmp_path, what, manifest, words):
    given = tmp_path / "given.manifest"
    given.write_bytes(manifest)
    refused, bundle = bundle_of(tmp_path, "given", "--manifest", given)
    assert refused.returncode == 1 and not bundle.exists(), f"{what}: {text(refused.stderr)}"
    assert f"{given}: line " in text(refused.stderr) and f": not well-formed XML: {words}" in text(refused.stderr), \
        f"{what}: {text(refused.stderr)}"

    setup = pe_image(manifest=manifest, language=1033)
    probed, auto = bundle_of(tmp_path, "auto", setup=setup)
    assert probed.returncode == 0, f"{what}: {text(probed.stderr)}"
    warnings = besides_the_level_decision(probed.stderr)
    assert len(warnings) == 1 and "setup.exe's manifest is not well-formed" in warnings[0] and words in warnings[0], \
        f"{what}: {text(probed.stderr)}"
    assert "execution level requireAdministrator" in text(probed.stderr), f"{what}: {text(probed.stderr)}"
    explicit, chosen = bundle_of(tmp_path, "explicit", "--execution-level", "requireAdministrator", setup=setup)
    assert explicit.returncode == 0, text(explicit.stderr)
    assert auto.read_bytes() == chosen.read_bytes(), f"{what}: not the bundle requireAdministrator makes"


def test_a_comment_that_crashes_wines_xmllite_is_beyond_the_limits(tmp_path):
    setup = pe_image(manifest=with_text("<!--" + "c" * 400000 + "-->"), language=1033)
    probed, _ = bundle_of(tmp_path, "auto", setup=setup)
    assert probed.returncode == 0, text(probed.stderr)
    assert "a comment of 400007 bytes, more than the 65536" in text(probed.stderr), text(probed.stderr)


@pytest.mark.parametrize("encoding", ["utf-16-le", "utf-16-be"])
def test_a_utf16_manifest_with_its_byte_order_mark_is_read(tmp_path, encoding):
    manifest = with_text("x", "", HEAD.replace("UTF-8", "UTF-16"))
    stored = ("\ufeff" + manifest.decode()).encode(encoding)
    probed, auto = bundle_of(tmp_path, "auto", setup=pe_image(manifest=stored, language=1033))
    assert probed.returncode == 0 and besides_the_level_decision(probed.stderr) == [], text(probed.stderr)
    assert "execution level highestAvailable" in text(probed.stderr), text(probed.stderr)
    explicit, chosen = bundle_of(tmp_path, "explicit", "--execution-level", "highestAvailable",
                                 setup=pe_image(manifest=stored, language=1033))
    assert auto.read_bytes() == chosen.read_bytes()
