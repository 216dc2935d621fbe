"""The scripts as a new user meets them: no expansion that a blank in the checkout's path would split, every
package the release's build requires installed by scripts/install-deps, a build with nothing changed that
does nothing, and no step that leaves a log silent for long."""
import os
import re
import subprocess
import time
from pathlib import Path

from support.untranslated import untranslated

REPOSITORY = Path(__file__).resolve().parents[2]
SCRIPTS = REPOSITORY / "scripts"


def shell_scripts():
    return sorted(path for path in SCRIPTS.iterdir()
                  if path.is_file() and path.read_bytes()[:64].split(b"\n")[0].endswith((b"bash", b"/sh")))


def test_shell_scripts_pass_shellcheck():
    # shellcheck's warnings include every unquoted expansion, the fault that a checkout in "~/my projects"
    # brings out.
    scripts = shell_scripts()
    assert SCRIPTS / "release" in scripts, f"no shell script found in {SCRIPTS}: has the shebang changed?"
    checked = subprocess.run(["shellcheck", "--format=gcc", *map(str, scripts)], capture_output=True, text=True,
                             env=untranslated(), timeout=120)
    assert checked.returncode == 0, f"shellcheck:\n{checked.stdout}{checked.stderr}"


def build_dependencies():
    """debian/control's Build-Depends, by package name (the first of alternatives), and build-essential,
    which dpkg-buildpackage requires of every package."""
    control = (REPOSITORY / "debian" / "control").read_text()
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", control, re.M).group(1)
    names = {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", entry.split("|")[0]).group(1)
             for entry in field.split(",") if entry.strip()}
    return names | {"build-essential"}


def test_install_deps_installs_everything_the_release_build_requires():
    listed = subprocess.run([str(SCRIPTS / "install-deps"), "--list", "all"], capture_output=True, text=True,
                            check=True).stdout.split()
    # debhelper-compat is a virtual package that debhelper provides.
    missing = sorted(build_dependencies() - set(listed) - {"debhelper-compat"})
    assert not missing, f"dpkg-buildpackage needs {missing}, which scripts/install-deps never installs"
    assert "debhelper" in listed


def test_a_second_build_with_nothing_changed_does_nothing():
    build = [str(SCRIPTS / "build")]
    environment = untranslated(BUILD_JOBS=os.environ.get("BUILD_JOBS", "4"))
    first = subprocess.run(build, capture_output=True, text=True, env=environment, timeout=1800)
    assert first.returncode == 0, f"scripts/build failed:\n{first.stdout}{first.stderr}"
    second = subprocess.run(build, capture_output=True, text=True, env=environment, timeout=600)
    assert second.returncode == 0, f"scripts/build failed:\n{second.stdout}{second.stderr}"
    # A line of CMake's progress that is not "Built target" is a step done again.
    work = [line for line in second.stdout.splitlines() if re.match(r"\[ *\d+%\] (?!Built target)", line)]
    assert not work, "scripts/build did this again with nothing changed:\n" + "\n".join(work)


def test_the_fuzzers_step_is_never_silent_for_half_a_minute():
    # One target for 45 s: silent until the end, as the step was, it leaves a gap of 45 s.
    started = time.monotonic()
    run = subprocess.Popen([str(REPOSITORY / "tests" / "fuzz" / "run"), "--target", "command_tail_fuzz", "--seconds",
                            "45"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=untranslated())
    lines, gaps, last = [], [], started
    for line in run.stdout:
        now = time.monotonic()
        lines.append(f"{now - started:6.1f} s  {line.rstrip()}")
        gaps.append(now - last)
        last = now
    assert run.wait(timeout=600) == 0, "\n".join(lines)
    fuzzing = next(i for i, line in enumerate(lines) if "side by side for 45 s" in line)
    silence = max(gaps[fuzzing + 1:])
    assert silence < 30, f"tests/fuzz/run said nothing for {silence:.0f} s while fuzzing:\n" + "\n".join(lines)
