"""Many launchers at once in one prefix: 32 in work-directory mode, all with their installers running at
the same moment, and 32 more unpacking into 32 target directories meanwhile. No two may share a work
directory, every work directory is removed, and every target holds exactly the payload."""
import time

from wine.winelab import expect
from wine.winelab.lab import FileSpec, tree
from wine.winelab.scheduler import scenario

from . import harness

COUNT = 32  # what one starter runs at once
INSTALLER_EXIT_CODE = 77
STORED_TIME_NS = 1_320_000_000_000_000_000
PAYLOAD = {
    "readme.txt": FileSpec(b"read me\r\n", STORED_TIME_NS),
    "data/table.bin": FileSpec(bytes(range(256)) * 256, STORED_TIME_NS),
    "data/more/notes.txt": FileSpec(b"notes\r\n" * 50, STORED_TIME_NS),
}
RUN_TIMEOUT = 240
# A launcher that shows a message box waits for a person (no probe watches these 64), so a count of
# started installers that stops growing ends the wait early.
STALL_TIMEOUT = 60


def _waiting_installers(launches) -> int:
    """How many stand-in installers have reached their wait for the go file."""
    waiting = 0
    for launch in launches:
        try:
            lines = launch.report.read_bytes().decode("ascii").splitlines()
        except FileNotFoundError:
            continue
        waiting += any(line.startswith("do\t") for line in lines)
    return waiting


def _wait_for_installers(launches) -> None:
    deadline = time.monotonic() + RUN_TIMEOUT
    waiting, last_change = 0, time.monotonic()
    while waiting < len(launches):
        now = time.monotonic()
        if now >= deadline or now - last_change >= STALL_TIMEOUT:
            raise AssertionError(f"only {waiting} of {len(launches)} installers started; the other launchers "
                                 f"unpacked no installer or hang")
        time.sleep(0.1)
        count = _waiting_installers(launches)
        if count != waiting:
            waiting, last_change = count, time.monotonic()


@scenario
def test_ThirtyTwoInWorkDirectoriesAndThirtyTwoIntoTargetsAtOnce_NothingSharedNothingLeftNothingLost(lab):
    go = lab.path("installers.go")
    control = [f"waitfor {lab.control_path(go)}", f"exit {INSTALLER_EXIT_CODE}"]
    work_bundle = lab.bundle(lab.payload(PAYLOAD, control=control), "work-bundle.exe")
    target_bundle = lab.bundle(lab.payload(PAYLOAD, setup=False), "target-bundle.exe")
    targets = [lab.path(f"target-{n:02d}") for n in range(COUNT)]
    for target in targets:
        target.mkdir()

    work_launches = [lab.launch(work_bundle, probe=False) for _ in range(COUNT)]
    target_launches = [lab.launch(target_bundle, tail=lab.win(target), probe=False) for target in targets]
    work_started = lab.start(*work_launches)
    target_started = lab.start(*target_launches)
    target_runs = target_started.wait(RUN_TIMEOUT)
    try:
        # Every installer waits for the go file, so once all have started, all 32 work directories are in use.
        _wait_for_installers(work_launches)
        during = lab.work_directories()
    finally:
        lab.go(go)
    work_runs = work_started.wait(RUN_TIMEOUT)

    expected_directories = [f"SPS{n:03d}" for n in range(COUNT)]
    assert during == expected_directories, f"with all installers running, %TEMP% held {during}"
    setups = [run.setup for run in work_runs]
    assert all(setups), f"{setups.count(None)} of the {COUNT} launchers did not run setup.exe"
    directories = sorted(setup.cwd_text().lower() for setup in setups)
    assert directories == sorted(f"{lab.temp_windows}\\{name}".lower() for name in expected_directories), \
        f"work directories shared or misplaced: {directories}"
    expected_names = {name.replace("/", "\\") for name in PAYLOAD} | {"setup.exe", "control.txt"}
    for setup in setups:
        assert setup.file_names() == expected_names, f"{setup.cwd_text()} held {sorted(setup.file_names())}"
    assert [run.exit_code for run in work_runs] == [INSTALLER_EXIT_CODE] * COUNT, \
        f"exit codes {[run.exit_code for run in work_runs]}"
    expect.work_directories_gone(lab)

    assert [run.exit_code for run in target_runs] == [0] * COUNT, f"exit codes {[run.exit_code for run in target_runs]}"
    assert max(run.result.start for run in target_runs) < min(run.result.end for run in target_runs), \
        "the target-directory launchers did not overlap"
    lost = []
    for target in targets:
        assert tree(target) == sorted(["readme.txt", "data", "data/table.bin", "data/more",
                                               "data/more/notes.txt"]), f"{target.name} holds {tree(target)}"
        for name, spec in PAYLOAD.items():
            path = target / name
            if path.read_bytes() != spec.data or path.stat().st_mtime_ns != STORED_TIME_NS:
                lost.append(f"{target.name}/{name}")
    harness.note("many at once", f"{COUNT} launchers in work directories, {COUNT} into targets, "
                 f"{COUNT * len(PAYLOAD)} target files checked, lost or wrong: {len(lost)}")
    assert lost == [], f"files with wrong content or time: {lost}"
