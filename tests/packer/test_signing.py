"""A bundle can be signed with Authenticode afterwards (osslsigncode, a throwaway certificate made here),
and a signed stub loses its signature, with a warning, when it is packed."""
import subprocess

import pefile
import pytest

from conftest import arcdata_of, expected_archive, make_payload, run_sfxpack, text


def sign(certificate, unsigned, signed):
    cert, key = certificate
    result = subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-n", "sfxpack test",
                             "-in", unsigned, "-out", signed], capture_output=True)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()


@pytest.fixture
def signed_bundle(tmp_path, certificate):
    root = make_payload(tmp_path / "payload", {"setup.exe": b"installer", "data.bin": bytes(range(256)) * 100})
    assert run_sfxpack("create", "-o", tmp_path / "bundle.exe", root).returncode == 0
    sign(certificate, tmp_path / "bundle.exe", tmp_path / "signed.exe")
    return tmp_path / "signed.exe", root


def test_a_bundle_signed_afterwards_verifies_with_osslsigncode_and_sfxpack(signed_bundle, certificate):
    signed, root = signed_bundle
    checked = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate[0], "-in", signed], capture_output=True)
    assert checked.returncode == 0, checked.stdout.decode() + checked.stderr.decode()
    assert b"Signature verification: ok" in checked.stdout
    image = pefile.PE(str(signed))
    assert image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].Size > 0
    assert arcdata_of(signed) == expected_archive(root)
    verified = run_sfxpack("verify", signed)
    assert verified.returncode == 0, text(verified.stderr)


def test_repacking_a_signed_bundle_drops_the_signature_with_a_warning(signed_bundle, tmp_path, certificate):
    signed, _ = signed_bundle
    other = make_payload(tmp_path / "other", {"setup.exe": b"new"})
    result = run_sfxpack("create", "--stub", signed, "-o", tmp_path / "repacked.exe", other)
    assert result.returncode == 0, text(result.stderr)
    assert f"sfxpack: warning: {signed}: its Authenticode signature cannot survive the rebuild" in text(result.stderr)
    assert "sign the bundle afterwards" in text(result.stderr)
    image = pefile.PE(str(tmp_path / "repacked.exe"))
    security = image.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    assert (security.VirtualAddress, security.Size) == (0, 0)
    assert len(image.__data__) == image.sections[-1].PointerToRawData + image.sections[-1].SizeOfRawData
    assert image.OPTIONAL_HEADER.CheckSum == image.generate_checksum()
    assert arcdata_of(tmp_path / "repacked.exe") == expected_archive(other)
    sign(certificate, tmp_path / "repacked.exe", tmp_path / "resigned.exe")
    checked = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate[0], "-in", tmp_path / "resigned.exe"],
                             capture_output=True)
    assert checked.returncode == 0, checked.stdout.decode()
