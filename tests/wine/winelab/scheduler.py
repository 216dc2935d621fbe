"""Runs the Wine scenarios side by side. A scenario is written as an ordinary test function that takes a
`Lab`; `@scenario` registers it and puts a thin test in its place. As soon as pytest has collected the
session, every selected scenario is started on a pool of workers, each with its own screen and prefix
clone; each test then waits for its scenario and re-raises whatever it raised (an assertion, a skip)."""
from __future__ import annotations

import concurrent.futures
import contextlib
import functools
import queue
import re
import shutil
import threading
from typing import Callable

import pytest

from . import config
from .lab import Lab
from .machine import (Display, MachineError, TestUser, boot_base_prefix, ensure_test_user, make_work_root,
                      protect_shared_files, require_tools)

HELPER_PROGRAMS = ("setup.exe", "legacy_setup.exe", "probe.exe", "starter.exe", "holder.exe", "identity_probe.exe",
                   "dialog_probe.exe")

_scenarios: dict[tuple[str, str | None], Callable[[Lab], None]] = {}


def scenario(function=None, *, cases: dict[str, object] | None = None):
    """Registers a scenario; with `cases`, one run per case, the function getting `case=value`."""
    def register(body):
        key = f"{body.__module__}.{body.__name__}"
        if cases is None:
            _scenarios[(key, None)] = body

            def test():
                __tracebackhide__ = True
                runner.result((key, None))
        else:
            for case_id, value in cases.items():
                _scenarios[(key, case_id)] = functools.partial(body, case=value)

            @pytest.mark.parametrize("case", list(cases))
            def test(case):
                __tracebackhide__ = True
                runner.result((key, case))
        test.__name__ = body.__name__
        test.__qualname__ = body.__qualname__
        test.__doc__ = body.__doc__
        test.__module__ = body.__module__
        test.wine_scenario = key
        return test
    return register(function) if function is not None else register


def keys_of(item) -> list[tuple[str, str | None]]:
    key = getattr(getattr(item, "function", None), "wine_scenario", None)
    if key is None:
        return []
    callspec = getattr(item, "callspec", None)
    return [(key, callspec.params["case"] if callspec else None)]


class Machine:
    """What all scenarios share: the test user, the screens, the booted prefix and the helper programs."""

    def __init__(self):
        require_tools()
        missing = [str(path) for path in [config.LAUNCHER_EXE, *(config.WINE_PROGRAMS / p for p in HELPER_PROGRAMS)]
                   if not path.exists()]
        if missing:
            raise MachineError(f"not built: {', '.join(missing)} (run scripts/build, or set LAUNCHER_EXE and "
                               f"WINE_PROGRAMS)")
        self.user: TestUser = ensure_test_user()
        self.root = make_work_root()
        self.home = self.root / "home"
        self.home.mkdir()
        self.programs = self.root / "programs"
        self.programs.mkdir()
        for program in HELPER_PROGRAMS:
            shutil.copy2(config.WINE_PROGRAMS / program, self.programs / program)
        self.user.own(self.root)
        self.displays: queue.Queue[Display] = queue.Queue()
        self._all_displays = []
        self._labs: set[Lab] = set()
        self._lock = threading.Lock()
        try:
            for number in range(config.JOBS):
                display = Display(self.user, self.root / f"xvfb-{number}.log")
                self._all_displays.append(display)
                self.displays.put(display)
            self.base = self.root / "base-prefix"
            boot_base_prefix(self.base, self.user, self._all_displays[0], self.home, self.root / "wineboot.log")
            protect_shared_files(self.base)
        except BaseException:
            # The folder stays, with the boot's log, for whoever looks into the failure.
            for display in self._all_displays:
                display.stop()
            raise

    @contextlib.contextmanager
    def lab(self, name: str):
        display = self.displays.get()
        lab = None
        try:
            lab = Lab(name, self.root, self.base, self.programs, self.user, display)
            with self._lock:
                self._labs.add(lab)
            yield lab
        finally:
            if lab is not None:
                lab.close()
                with self._lock:
                    self._labs.discard(lab)
            self.displays.put(display)

    def kill_running(self) -> None:
        with self._lock:
            labs = list(self._labs)
        for lab in labs:
            lab.close()

    def close(self) -> None:
        for display in self._all_displays:
            display.stop()
        if not config.KEEP:
            shutil.rmtree(self.root, ignore_errors=True)


def _from_the_scenario_on(traceback):
    """Drops the frames of the worker pool, so a failure's report starts in the scenario."""
    start = traceback
    while start is not None and ("concurrent" in start.tb_frame.f_code.co_filename
                                 or start.tb_frame.f_code.co_filename == __file__):
        start = start.tb_next
    return start or traceback


class Runner:
    def __init__(self):
        self._executor: concurrent.futures.ThreadPoolExecutor | None = None
        self._futures: dict[tuple[str, str | None], concurrent.futures.Future] = {}
        self._machine: concurrent.futures.Future | None = None
        self._lock = threading.Lock()

    def _get_machine(self) -> Machine:
        return self._machine.result()

    def _run(self, key: tuple[str, str | None]) -> None:
        machine = self._get_machine()
        # Short folder names keep the paths inside the scenarios well below MAX_PATH.
        test_name = key[0].rsplit(".", 1)[-1].removeprefix("test_").split("_")[0]
        name = re.sub(r"[^A-Za-z0-9]+", "-", f"{self._number_of(key):02d}-{test_name}-{key[1] or ''}")[:48].strip("-")
        with machine.lab(name) as lab:
            _scenarios[key](lab)

    def _number_of(self, key: tuple[str, str | None]) -> int:
        return list(self._futures).index(key) + 1

    def start(self, keys: list[tuple[str, str | None]]) -> None:
        with self._lock:
            if self._executor is None:
                self._executor = concurrent.futures.ThreadPoolExecutor(max_workers=config.JOBS + 1,
                                                                       thread_name_prefix="wine")
                self._machine = self._executor.submit(Machine)
            for key in keys:
                if key not in self._futures:
                    self._futures[key] = self._executor.submit(self._run, key)

    def result(self, key: tuple[str, str | None]) -> None:
        __tracebackhide__ = True
        self.start([key])
        try:
            self._futures[key].result(timeout=config.WINEBOOT_TIMEOUT + config.SCENARIO_TIMEOUT)
        except concurrent.futures.TimeoutError:
            raise AssertionError(f"scenario {key[0]} [{key[1]}] did not finish in time") from None
        except MachineError as error:
            raise AssertionError(f"the machine cannot run the Wine suite: {error}") from None
        except BaseException as error:
            raise error.with_traceback(_from_the_scenario_on(error.__traceback__))

    def shutdown(self) -> None:
        with self._lock:
            executor, self._executor = self._executor, None
        if executor is None:
            return
        executor.shutdown(wait=False, cancel_futures=True)
        machine = self._machine
        ready = machine is not None and machine.done() and machine.exception() is None
        if ready:
            # Scenarios still running (after an interruption) end within their bounds; this ends them sooner.
            machine.result().kill_running()
        executor.shutdown(wait=True)
        if machine is not None and machine.exception() is None:
            machine.result().close()


runner = Runner()
