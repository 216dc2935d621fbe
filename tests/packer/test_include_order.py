"""The packer's folders are layers, top to bottom as the table under "Source layout" in packer/README.md lists
them: a file includes headers of its own folder and of the layers below it, never of one above it or beside
it. common/ is shared with the launcher and open to every layer; the launcher's archive layout is included
only where its names are used, never for the byte order that common/little_endian.h gives."""
import re
import sys
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
PACKER = REPOSITORY / "packer"
README = PACKER / "README.md"
SOURCE_SUFFIXES = (".cpp", ".h", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
TABLE_ROW = re.compile(r"^\|\s*`([\w/]+)/`\s*\|")
# The launcher's definition of the archive.
ARCHIVE_LAYOUT = "archive/layout.h"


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


@pytest.mark.parametrize("crossing, expected", [
    ('#include "packer/cli/usage_error.h"\n', 'goes up from pe/ to cli/'),
    ('#include "packer/tools/x.h"\n', 'names tools/, which is not in'),
    ('#include "../cli/usage_error.h"\n', 'climbs out of its folder'),
], ids=["up", "unknown-folder", "relative"])
def test_a_crossing_is_named_with_its_file_line_and_include(tmp_path, monkeypatch, crossing, expected):
    # The same checks over a copy of the tree with one crossing put in: the test must see it.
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
        test_no_include_reaches_a_layer_above()
    assert f"packer/pe/pe_image.cpp:2: {crossing.strip()}" in str(failure.value)
    assert expected in str(failure.value)
