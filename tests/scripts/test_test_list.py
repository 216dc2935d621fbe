"""README.md's list of what scripts/test runs is the script's own list of steps, name for name and in order,
and nothing that runs a suite in the script escapes that list."""
import re
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
SCRIPT = REPOSITORY / "scripts" / "test"
README = REPOSITORY / "README.md"

# A line of the script that runs tests or an installer: it must be one of the named steps.
RUNS_SOMETHING = re.compile(r"\b(pytest|ctest|tests/|bench/|scripts/)")


def script_steps(text):
    return re.findall(r'^step "([^"]+)"', text, re.M)


def readme_steps(text):
    """The bold names that begin the items of the list after "`scripts/test` runs, in order"."""
    start = text.index("`scripts/test` runs, in order")
    items = []
    for line in text[start:].splitlines()[1:]:
        if line.startswith("- "):
            match = re.match(r"- \*\*(.+?)\*\*", line)
            assert match, f"README.md: a step of the test list does not begin with its name in bold: {line!r}"
            items.append(match.group(1))
        elif items and not line.startswith("  "):
            break
    return items


def test_readme_lists_the_steps_of_scripts_test_line_for_line():
    in_script, in_readme = script_steps(SCRIPT.read_text()), readme_steps(README.read_text())
    assert in_script, "no step found in scripts/test: has its form changed?"
    for number, (ours, theirs) in enumerate(zip(in_script, in_readme), 1):
        assert ours == theirs, f"step {number}: scripts/test runs {ours!r}, README.md lists {theirs!r} there"
    assert len(in_script) == len(in_readme), (
        f"scripts/test has {len(in_script)} steps, README.md lists {len(in_readme)}: "
        f"missing from README.md {in_script[len(in_readme):]}, not in scripts/test {in_readme[len(in_script):]}")


def test_everything_scripts_test_runs_is_a_named_step():
    body = SCRIPT.read_text().split("\nstep() {", 1)[1].split("\n}\n", 1)[1]
    loose = [line for line in body.splitlines()
             if line.strip() and not line.lstrip().startswith(("#", "step ", "echo ", "export ", "pytest="))
             and RUNS_SOMETHING.search(line)]
    assert not loose, f"scripts/test runs these outside a named step, so README.md cannot list them: {loose}"
