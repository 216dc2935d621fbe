"""The demo's run under Wine (scripts/demo-wine starts it from the checkout's top, with LAUNCHER_EXE,
SFXPACK and WINE_PROGRAMS set): packs examples/hello with the stand-in setup.exe, starts the bundle in a
fresh prefix and tells what happened. Exits 1 unless setup.exe ran, the launcher passed on its exit code
and the work directory is gone."""
import shutil
import subprocess
import sys
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPOSITORY / "tests"))
from wine.winelab import config  # noqa: E402
from wine.winelab.scheduler import Machine  # noqa: E402

demo = REPOSITORY / "build" / "demo"
shutil.rmtree(demo, ignore_errors=True)
payload = demo / "payload"
shutil.copytree(REPOSITORY / "examples" / "hello", payload)
shutil.copy2(config.WINE_PROGRAMS / "setup.exe", payload / "setup.exe")
bundle = demo / "hello.exe"
subprocess.run([str(config.SFXPACK), "create", "-o", str(bundle), "--stub", str(config.LAUNCHER_EXE), str(payload)],
               check=True)
print(f"== packed examples/hello and the stand-in setup.exe into {bundle} ({bundle.stat().st_size} bytes):")
subprocess.run([str(config.SFXPACK), "list", str(bundle)], check=True)

print("== starting Wine (a fresh prefix, code page 932, a 1024 x 768 virtual screen) ...", flush=True)
machine = Machine()
try:
    with machine.lab("demo") as lab:
        program = lab.path("hello.exe")
        shutil.copy2(bundle, program)
        launch = lab.launch(program, hold_progress=True)
        run, screenshot = lab.run_while_held(launch, "progress", "the progress window",
                                             lambda: lab.screenshot("demo-progress-window.png"))

        print(f"== ran: {run.launch.command_line.decode('cp932')}")
        progress = run.windows.progress_windows()
        for hwnd in progress:
            shown = run.windows.visible_states(hwnd)[0]
            print(f"   progress window {shown.size[0]} x {shown.size[1]} at {shown.position}, "
                  f"text {shown.static_texts()}; screenshot: {screenshot}")
        for box in run.windows.boxes:
            print(f"   message box: {box.text}")
        setup = run.setup
        if setup is None:
            print("   setup.exe did not run")
        else:
            print(f"== setup.exe ran in {setup.cwd_text()} with the command line "
              f"{setup.command_line.decode('cp932')}")
            print(f"   and found {len(setup.files)} files there:")
            for name, seen in sorted(setup.files.items()):
                print(f"     {seen.size:8d}  attributes {seen.attributes:#06x}  {name.decode('cp932')}")
            print(f"   then did: {', '.join(setup.done)}; the launcher waited and ended "
                  f"{run.result.end - setup.exit_tick} ms after it")
        left = lab.work_directories()
        print(f"== work directory afterwards: {'removed' if not left else 'still there: ' + ', '.join(left)} "
              f"(%TEMP% is {lab.temp_windows})")
        print(f"== launcher exit code: {run.exit_code}")
        ok = setup is not None and not left and run.exit_code == setup.exit_code and progress
finally:
    machine.close()
sys.exit(0 if ok else 1)
