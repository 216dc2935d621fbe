"""What a user of the launcher sees, as facts the scenarios check: the message texts, the progress
window, the centring rule, and the work directory being gone."""
from __future__ import annotations

import zlib

from . import config
from .lab import Lab, Run
from .records import WS_CAPTION, WS_POPUP, WS_SYSMENU, Box, WindowState
from support.launcher_facts import MESSAGES, PROGRESS_TEXT



def half(value: int) -> int:
    """Halving by signed division that truncates toward zero, as the launcher's C code does."""
    return int(value / 2) if value >= 0 else -int(-value / 2)


def centred_position(size: tuple[int, int]) -> tuple[int, int]:
    width, height = size
    return half(config.SCREEN_WIDTH) - half(width), half(config.SCREEN_HEIGHT) - half(height)


def crc32(data: bytes) -> int:
    return zlib.crc32(data) & 0xFFFFFFFF


def no_message_box(run: Run) -> None:
    assert run.windows.boxes == [], f"no message box was expected, saw {[b.text for b in run.windows.boxes]}"


def single_message_box(run: Run, message_id: int) -> Box:
    texts = [box.text for box in run.windows.boxes]
    assert texts == [MESSAGES[message_id]], f"expected exactly message {message_id}, saw {texts}"
    box = run.windows.boxes[0]
    assert box.hwnd in run.windows.presses, "the probe never answered the message box"
    return box


def progress_window(run: Run) -> tuple[str, WindowState]:
    """The one progress window of the run, and its state when it first showed."""
    windows = run.windows.progress_windows()
    assert len(windows) == 1, f"expected one progress window, saw {len(windows)} ({run.windows.shown()})"
    hwnd = windows[0]
    return hwnd, run.windows.visible_states(hwnd)[0]


def looks_like_progress_window(state: WindowState) -> None:
    assert state.style & WS_POPUP, f"the progress window is not a popup (style {state.style:#x})"
    assert state.style & WS_CAPTION == 0, f"the progress window has a caption bar (style {state.style:#x})"
    assert state.style & WS_SYSMENU == 0, f"the progress window has a system menu (style {state.style:#x})"
    assert state.caption == "", f"the progress window has a title: {state.caption!r}"
    assert state.static_texts() == [PROGRESS_TEXT], f"the progress window shows {state.static_texts()}"


def progress_window_up_at(run: Run, tick: int) -> None:
    hwnd, _ = progress_window(run)
    assert run.windows.visible_at(hwnd, tick), "the progress window was not on screen when the message box came"


def work_directories_gone(lab: Lab, temp=None) -> None:
    left = lab.work_directories(temp)
    assert left == [], f"work directories left in {temp or lab.temp}: {left}"


def installer_never_ran(run: Run) -> None:
    assert run.setup is None, f"setup.exe ran (cwd {run.setup.cwd_text()})" if run.setup else ""
