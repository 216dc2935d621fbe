"""packaging/sfxpack.bash-completion, driven by bash-completion as bash drives it, against the sfxpack it
completes: each command is offered exactly the long options that its --help lists and that the program takes
for that command (the program's own parser decides), option values are completed where the program names
them (execution levels, code pages), and file names of the kind an option or operand asks for.

The installed package's completion is checked again in tests/release; this one needs no installation."""
import os
import re
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
COMPLETION = REPOSITORY / "packaging" / "sfxpack.bash-completion"
SFXPACK = Path(os.environ.get("SFXPACK", REPOSITORY / "build" / "sfxpack")).resolve()
BASH_COMPLETION = Path("/usr/share/bash-completion/bash_completion")
LONG_OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*(?![\w-])")

# Words are split as bash splits them for completion: at blanks, and with "=" a word of its own
# (COMP_WORDBREAKS), so that "--codepage=9" is the three words "--codepage", "=", "9".
COMPLETE = r"""
source "$BASH_COMPLETION" || exit 3
source "$COMPLETION" || exit 3
COMP_LINE=$1
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
[[ $COMP_LINE == *[\ =] ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_sfxpack sfxpack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


@pytest.fixture(scope="module")
def program_on_path(tmp_path_factory):
    if not BASH_COMPLETION.exists():
        pytest.fail(f"{BASH_COMPLETION} is missing: scripts/install-deps installs bash-completion")
    folder = tmp_path_factory.mktemp("bin")
    (folder / "sfxpack").symlink_to(SFXPACK)
    return folder


@pytest.fixture
def folder(tmp_path):
    for name in ("bundle.exe", "app.ico", "app.xml", "notes.txt"):
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "payload").mkdir()
    return tmp_path


def complete(line, cwd, program_on_path):
    environment = dict(os.environ, PATH=f"{program_on_path}:/usr/bin:/bin", BASH_COMPLETION=str(BASH_COMPLETION),
                       COMPLETION=str(COMPLETION))
    finished = subprocess.run(["bash", "--norc", "--noprofile", "-c", COMPLETE, "complete", line], cwd=cwd,
                              capture_output=True, text=True, env=environment, timeout=60)
    assert finished.returncode == 0, f"completing {line!r} failed: {finished.stderr}"
    return set(finished.stdout.split())


def sfxpack(*arguments):
    return subprocess.run([str(SFXPACK), *arguments], capture_output=True, text=True, timeout=60)


def help_text():
    return sfxpack("--help").stdout


def commands():
    return re.findall(r"^  sfxpack ([a-z]+)\b", help_text(), re.M)


def takes(command, option):
    """Whether sfxpack's parser takes `option` after `command`, asked with and without a value."""
    return all("does not apply to" not in sfxpack(command, *form).stderr for form in ([option], [f"{option}=x"]))


def test_each_command_is_offered_exactly_the_options_the_program_takes_for_it(folder, program_on_path):
    options = set(LONG_OPTION.findall(help_text()))
    assert {"--output", "--execution-level", "--icon", "--file-version", "--json"} <= options, \
        "the options of --help were not found: has its layout changed?"
    assert commands(), "no command found in --help"
    problems = []
    for command in commands():
        expected = {option for option in options if takes(command, option)}
        offered = complete(f"sfxpack {command} --", folder, program_on_path)
        problems += [f"sfxpack {command} --: does not offer {option}" for option in sorted(expected - offered)]
        problems += [f"sfxpack {command} --: offers {option}, which it does not take" for option in
                     sorted(offered - expected)]
    assert not problems, "\n".join(problems)


@pytest.mark.parametrize("line", ["sfxpack create --execution-level ", "sfxpack embed --execution-level="])
def test_execution_level_completes_the_levels_the_program_takes(folder, program_on_path, line):
    offered = complete(line, folder, program_on_path)
    assert offered == {"auto", "asInvoker", "highestAvailable", "requireAdministrator", "none"}, offered
    for level in offered:
        assert "--execution-level takes" not in sfxpack("create", f"--execution-level={level}").stderr, level
    assert complete(line + "re", folder, program_on_path) == {"requireAdministrator"}


@pytest.mark.parametrize("line", ["sfxpack list --codepage ", "sfxpack create --codepage="])
def test_codepage_completes_the_code_pages_the_program_knows(folder, program_on_path, line):
    offered = complete(line, folder, program_on_path)
    assert {"932", "1252", "437"} <= offered, offered
    for number in sorted(offered):
        refused = sfxpack("list", f"--codepage={number}", str(folder / "none.exe")).stderr
        assert "code page" not in refused, f"offers --codepage {number}, which sfxpack refuses: {refused}"
    assert complete(line + "93", folder, program_on_path) == {"932", "936"}


@pytest.mark.parametrize("line, expected", [
    ("sfxpack create --icon ", {"app.ico", "payload"}),
    ("sfxpack create --icon=", {"app.ico", "payload"}),
    ("sfxpack embed --manifest ", {"app.xml", "payload"}),
    ("sfxpack create --stub ", {"bundle.exe", "payload"}),
    ("sfxpack create -o ", {"bundle.exe", "app.ico", "app.xml", "notes.txt", "payload"}),
    ("sfxpack create --product-name ", set()),
    ("sfxpack verify --temp-path-length ", set()),
    ("sfxpack create ", {"payload"}),
    ("sfxpack create --execution-level auto ", {"payload"}),
    ("sfxpack info ", {"bundle.exe", "payload"}),
    ("sfxpack extract --codepage 932 bundle.exe ", {"payload"}),
])
def test_files_are_offered_of_the_kind_asked_for(folder, program_on_path, line, expected):
    assert complete(line, folder, program_on_path) == expected
