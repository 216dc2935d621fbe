"""The packer's folders are layers, top to bottom as the table under "Source layout" in packer/README.md lists
them: a file includes headers of its own folder and of the layers below it, never of one above it or beside
it. common/ is the floor that the packer and the launcher both stand on, open to every layer; the packer
includes nothing of the launcher's own folders. The archive layout is included only where its names are used,
never for the byte order that common/little_endian.h gives."""
import re
import sys
from pathlib import Path

import pytest

pytestmark = pytest.mark.reads_source_only

REPOSITORY = Path(__file__).resolve().parents[2]
PACKER = REPOSITORY / "packer"
README = PACKER / "README.md"
SOURCE_SUFFIXES = (".cpp", ".h", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
TABLE_ROW = re.compile(r"^\|\s*`([\w/]+)/`\s*\|")
COMMON = REPOSITORY / "common"
# The archive's format, which both programs read and write.
ARCHIVE_LAYOUT = "common/archive_layout.h"
# The launcher's own folders: the packer never reaches into them, not even through a header of common/.
LAUNCHER_FOLDERS = ("archive", "launcher", "platform", "resources", "ui", "workarea")


def layers():
    """The folders of the README's layer table, top first."""
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## Source layout\n", 1)[1].split("\n## ", 1)[0]
    return [match.group(1) for line in section.splitlines() if (match := TABLE_ROW.match(line))]


def sources():
    return sorted(path for path in PACKER.rglob("*") if path.suffix in SOURCE_SUFFIXES)


def includes(path):
    """(line number, included path) of every quoted include."""
    text = path.read_text(encoding="utf-8")
    return [(text.count("\n", 0, match.start()) + 1, match.group(1)) for match in INCLUDE.finditer(text)]


def without_includes(path):
    text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", path.read_text(encoding="utf-8"), flags=re.DOTALL)
    return INCLUDE.sub(" ", text)


def layer_of(path):
    return path.relative_to(PACKER).parts[0]


def test_the_readme_lists_every_folder_of_the_packer_once():
    order = layers()
    folders = sorted({layer_of(path) for path in sources()})
    assert len(order) == len(set(order)), f"a folder is listed twice in packer/README.md's layer table: {order}"
    assert sorted(order) == folders, (f"packer/README.md's layer table lists {sorted(order)}, the packer's "
                                      f"folders are {folders}: the table and the tree must agree")


def test_no_include_reaches_a_layer_above():
    order = layers()
    rank = {folder: index for index, folder in enumerate(order)}
    crossings = []
    for path in sources():
        own = layer_of(path)
        for line, included in includes(path):
            if included.startswith("../") or "/../" in included:
                crossings.append(f"packer/{path.relative_to(PACKER).as_posix()}:{line}: #include \"{included}\" "
                                 "climbs out of its folder; name the header from the repository's top")
                continue
            if not included.startswith("packer/"):
                continue
            target = included.split("/")[1]
            if target == own:
                continue
            if target not in rank:
                crossings.append(f"packer/{path.relative_to(PACKER).as_posix()}:{line}: #include \"{included}\" "
                                 f"names {target}/, which is not in packer/README.md's layer table")
            elif rank[target] < rank[own]:
                crossings.append(f"packer/{path.relative_to(PACKER).as_posix()}:{line}: #include \"{included}\" "
                                 f"goes up from {own}/ to {target}/")
    assert not crossings, ("a file may include only its own folder and the layers below it "
                           f"({' > '.join(order)}):\n" + "\n".join(crossings))


def reaches_the_launcher(header, seen=None):
    """The launcher's headers that `header` (a path from the repository's top) includes, itself or through
    the headers of common/ it includes."""
    seen = set() if seen is None else seen
    if header in seen or not (REPOSITORY / header).is_file():
        return []
    seen.add(header)
    found = []
    for _, included in includes(REPOSITORY / header):
        if included.split("/")[0] in LAUNCHER_FOLDERS:
            found.append(included)
        elif included.startswith("common/"):
            found += reaches_the_launcher(included, seen)
    return found


def test_the_packer_stands_on_common_alone():
    crossings = []
    for path in sources():
        for line, included in includes(path):
            where = f"packer/{path.relative_to(PACKER).as_posix()}:{line}: #include \"{included}\""
            top = included.split("/")[0]
            if top in LAUNCHER_FOLDERS:
                crossings.append(f"{where} reaches into the launcher's {top}/")
            elif top == "common":
                crossings += [f"{where} reaches the launcher's {below} through common/"
                              for below in reaches_the_launcher(included)]
            elif top != "packer" and "/" in included:
                crossings.append(f"{where} names {top}/, which is neither packer/ nor common/")
    assert not crossings, ("the packer includes its own folders and common/, the floor it shares with the "
                           "launcher, and nothing of the launcher's:\n" + "\n".join(crossings))


def test_whoever_includes_the_archive_layout_uses_it():
    # Byte order comes from common/little_endian.h: the archive's format is no way to get it.
    layout = (REPOSITORY / ARCHIVE_LAYOUT).read_text(encoding="utf-8")
    names = set(re.findall(r"^\s+([A-Z][A-Z0-9_]+)\s*=", layout, re.MULTILINE))
    names |= set(re.findall(r"^#define\s+(ARCHIVE_\w+)", layout, re.MULTILINE))
    assert names, f"no names found in {ARCHIVE_LAYOUT}: the check is blind"
    used = re.compile(r"\b(" + "|".join(sorted(names)) + r")\b")
    needless = [f"packer/{path.relative_to(PACKER).as_posix()}:{line}: #include \"{included}\""
                for path in sources() for line, included in includes(path)
                if included == ARCHIVE_LAYOUT and not used.search(without_includes(path))]
    assert not needless, f"these include {ARCHIVE_LAYOUT} and use nothing it defines:\n" + "\n".join(needless)


@pytest.mark.parametrize("check, crossing, expected", [
    ("layers", '#include "packer/cli/usage_error.h"\n', "goes up from pe/ to cli/"),
    ("layers", '#include "packer/tools/x.h"\n', "names tools/, which is not in"),
    ("layers", '#include "../cli/usage_error.h"\n', "climbs out of its folder"),
    ("floor", '#include "archive/extract.h"\n', "reaches into the launcher's archive/"),
    ("floor", '#include "common/dbcs_scan.h"\n', "reaches the launcher's platform/platform.h through common/"),
    ("floor", '#include "tools/x.h"\n', "names tools/, which is neither packer/ nor common/"),
], ids=["up", "unknown-folder", "relative", "launcher-folder", "through-common", "elsewhere"])
def test_a_crossing_is_named_with_its_file_line_and_include(tmp_path, monkeypatch, check, crossing, expected):
    # The same checks over a copy of the tree with one crossing put in: the test must see it.
    checks = {"layers": test_no_include_reaches_a_layer_above, "floor": test_the_packer_stands_on_common_alone}
    copy = tmp_path / "packer"
    for path in sources():
        target = copy / path.relative_to(PACKER)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(path.read_text(encoding="utf-8"), encoding="utf-8")
    (copy / "README.md").write_text(README.read_text(encoding="utf-8"), encoding="utf-8")
    planted = copy / "pe" / "pe_image.cpp"
    planted.write_text("// planted\n" + crossing + planted.read_text(encoding="utf-8"), encoding="utf-8")
    monkeypatch.setattr(sys.modules[__name__], "PACKER", copy)
    monkeypatch.setattr(sys.modules[__name__], "README", copy / "README.md")
    with pytest.raises(AssertionError) as failure:
        checks[check]()
    assert f"packer/pe/pe_image.cpp:2: {crossing.strip()}" in str(failure.value)
    assert expected in str(failure.value)
