"""DLLs planted beside the bundle, as in a Downloads folder: canaries of ours named like DLLs that
installers have been attacked through. Wine's `+loaddll` channel records every module each process maps,
with the file it came from and whether Wine ran that file's code ("native") or its own implementation of
that name ("builtin"); each canary also leaves a marker when its code runs. The launcher must run no code
from its folder, and every DLL it loads by name at run time must come from the system folder.

The same harness first shows that it can see planting at all: a control program in the folder that loads
these names by bare name does run canaries, and no longer does once it has made the launcher's start-up
call, SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)."""
import shutil

from wine.winelab import expect
from wine.winelab.scheduler import scenario

from . import harness

# None of them is a KnownDLL, which Windows would only ever take from the system folder.
PLANTED = [
    "version.dll", "uxtheme.dll", "dwmapi.dll", "cryptbase.dll", "cryptsp.dll", "userenv.dll", "profapi.dll",
    "propsys.dll", "wtsapi32.dll", "secur32.dll", "sspicli.dll", "winmm.dll", "msimg32.dll", "dbghelp.dll",
    "ntmarta.dll", "apphelp.dll", "comctl32.dll", "winspool.drv",
]
SYSTEM_FOLDER = "c:\\windows\\system32"


def _markers(folder, pid):
    """The canaries whose code ran in process `pid`."""
    return sorted(path.name.split(f".{pid}.loaded")[0] for path in folder.glob(f"*.{pid}.loaded"))


def _modules_of(lab, pid):
    return [module for module in harness.loaded_modules(lab.prefix.log) if module.pid == pid]


def _from_folder(modules, folder_windows, program):
    return [m for m in modules if m.folder == folder_windows.lower() and m.name != program.lower()]


def _in_folder(path, folder_windows):
    return path.lower().startswith(folder_windows.lower() + "\\")


def _run_traced(lab, program, command_line=None, probe=False):
    """Runs `program` with Wine's record of loaded modules switched on for it (and its children) alone."""
    run = lab.run(lab.launch(program, command_line=command_line, env={"WINEDEBUG": harness.LOADDLL_DEBUG},
                             probe=probe))
    assert run.result.pid, f"{program.name} did not start: {run.result}"
    return run, _modules_of(lab, run.result.pid)


def _control_report(path):
    lines = [line.split("\t") for line in path.read_text(encoding="ascii").splitlines()]
    restrict = next((fields[1] for fields in lines if fields[0] == "restrict"), None)
    loaded = {fields[1].lower(): fields[2] for fields in lines if fields[0] == "dll"}
    return restrict, loaded


@scenario
def test_PlantedDlls_LauncherRunsNoneAndLoadsItsRunTimeDllsFromTheSystemFolder(lab):
    folder = lab.path("downloads")
    folder.mkdir()
    folder_windows = lab.win(folder)
    bundle = lab.bundle(lab.payload({"readme.txt": b"x"}, control=["exit 0"]), "downloads/bundle.exe")
    for name in ("dll_control.exe", "imports_only.exe"):
        shutil.copy2(harness.program(name), folder / name)
    for name in PLANTED:
        shutil.copy2(harness.program("canary.dll"), folder / name)
    control = folder / "dll_control.exe"

    # The control: by bare name, this system does take DLLs from the program's folder...
    command = b'"%s" %s plain %s' % (lab.win(control).encode(), lab.win(lab.path("plain.txt")).encode(),
                                     " ".join(PLANTED).encode())
    plain, plain_modules = _run_traced(lab, control, command)
    ran_plain = _markers(folder, plain.result.pid)
    native_plain = {m.name for m in _from_folder(plain_modules, folder_windows, control.name) if m.kind == "native"}
    assert ran_plain, "no canary ran in the control program: this harness cannot show DLL planting on this system"
    assert set(ran_plain) == native_plain, \
        f"the markers ({ran_plain}) and Wine's record ({sorted(native_plain)}) disagree about which canaries ran"

    # ...and the launcher's start-up call stops it.
    command = command.replace(b" plain ", b" restricted ").replace(b"plain.txt", b"restricted.txt")
    restricted, restricted_modules = _run_traced(lab, control, command)
    outcome, restricted_paths = _control_report(lab.path("restricted.txt"))
    assert outcome == "called", f"SetDefaultDllDirectories was {outcome} in the control program"
    assert _markers(folder, restricted.result.pid) == [], \
        f"canaries ran after the start-up call: {_markers(folder, restricted.result.pid)}"
    for name in ran_plain:
        assert not _in_folder(restricted_paths.get(name, "-"), folder_windows), \
            f"{name} still came from the program's folder after the start-up call: {restricted_paths[name]}"

    # What the system maps for any program that imports KERNEL32 and USER32, before its first instruction.
    bare, bare_modules = _run_traced(lab, folder / "imports_only.exe", b'"%s"' % lab.win(folder / "imports_only.exe").encode())
    before_any_code = {m.name for m in _from_folder(bare_modules, folder_windows, "imports_only.exe")}
    assert _markers(folder, bare.result.pid) == [], "a canary ran before any code of the program did"

    run, modules = _run_traced(lab, bundle, probe=True)
    pid = run.result.pid
    assert run.exit_code == 0 and run.setup is not None, f"the bundle did not run its installer: exit {run.exit_code}"
    expect.no_message_box(run)
    assert _markers(folder, pid) == [], f"canaries ran inside the launcher: {_markers(folder, pid)}"
    from_folder = _from_folder(modules, folder_windows, bundle.name)
    assert [m.path for m in from_folder if m.kind != "builtin"] == [], "the launcher ran a DLL file from its folder"
    assert {m.name for m in from_folder} <= before_any_code, \
        f"the launcher loaded {sorted({m.name for m in from_folder} - before_any_code)} from its folder at run time"
    run_time = {m.name: m.folder for m in modules if m.name in PLANTED and m.name not in before_any_code}
    assert run_time, f"the launcher loads none of {PLANTED} at run time under this Wine: nothing to check"
    assert all(where == SYSTEM_FOLDER for where in run_time.values()), f"planted names loaded from {run_time}"

    harness.note("dll planting", f"canaries run by a bare-name load in the control: {ran_plain}; none after the "
                 f"start-up call. Mapped from the folder as Wine's own code before any program code runs: "
                 f"{sorted(before_any_code)}. Loaded by the launcher at run time, from {SYSTEM_FOLDER}: "
                 f"{sorted(run_time)}")
