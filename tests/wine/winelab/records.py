"""Reading what the helper programs wrote: the starter's result, the probe's window log and the stand-in
installer's report. Free text arrives as hex of its bytes (see programs/report_file.h)."""
from __future__ import annotations

from dataclasses import dataclass, field
from pathlib import Path

WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
DIALOG_CLASS = "#32770"


def _lines(path: Path) -> list[list[str]]:
    if not path.exists():
        return []
    return [line.split("\t") for line in path.read_bytes().decode("ascii").splitlines() if line]


def _text(hex_text: str) -> str:
    return bytes.fromhex(hex_text).decode("utf-8")


@dataclass
class RunResult:
    exit_code: int | None
    pid: int | None
    start: int | None
    end: int | None
    error: str | None

    @classmethod
    def read(cls, path: Path) -> "RunResult":
        values = {fields[0]: fields[1:] for fields in _lines(path)}
        number = lambda key, base=10: int(values[key][0], base) if key in values else None
        error = " ".join(values["error"]) if "error" in values else None
        if not values:
            error = f"the starter wrote no result ({path})"
        return cls(number("exit", 16), number("pid"), number("start"), number("end"), error)


@dataclass
class Child:
    cls: str
    id: int
    style: int
    text: str


@dataclass
class WindowState:
    tick: int
    hwnd: str
    cls: str
    style: int
    exstyle: int
    rect: tuple[int, int, int, int]
    visible: bool
    caption: str
    children: list[Child] = field(default_factory=list)

    @property
    def size(self) -> tuple[int, int]:
        return self.rect[2] - self.rect[0], self.rect[3] - self.rect[1]

    @property
    def position(self) -> tuple[int, int]:
        return self.rect[0], self.rect[1]

    @property
    def is_message_box(self) -> bool:
        return any(child.cls.lower() == "button" for child in self.children)

    def static_texts(self) -> list[str]:
        return [child.text for child in self.children if child.cls.lower() == "static"]


@dataclass
class Box:
    tick: int
    hwnd: str
    text: str


@dataclass
class WindowLog:
    """Every state the probe saw of the watched process's top-level windows, in order."""
    states: list[WindowState]
    boxes: list[Box]
    presses: dict[str, int]
    gone: dict[str, int]
    frozen: int | None
    end: int | None

    @classmethod
    def read(cls, path: Path) -> "WindowLog":
        states, boxes, presses, gone = [], [], {}, {}
        frozen = end = None
        for fields in _lines(path):
            kind = fields[0]
            if kind == "window":
                tick, hwnd, window_class, style, exstyle, left, top, right, bottom, visible, caption = fields[1:12]
                states.append(WindowState(int(tick), hwnd, window_class, int(style, 16), int(exstyle, 16),
                                          (int(left), int(top), int(right), int(bottom)), visible == "1",
                                          _text(caption)))
            elif kind == "child" and states:
                _parent, window_class, control_id, style, text = fields[1:6]
                states[-1].children.append(Child(window_class, int(control_id), int(style, 16), _text(text)))
            elif kind == "box":
                boxes.append(Box(int(fields[1]), fields[2], _text(fields[3])))
            elif kind == "press":
                presses[fields[2]] = int(fields[1])
            elif kind == "gone":
                gone[fields[2]] = int(fields[1])
            elif kind == "frozen":
                frozen = int(fields[1])
            elif kind == "end":
                end = int(fields[1])
        return cls(states, boxes, presses, gone, frozen, end)

    def __repr__(self) -> str:
        return f"<windows shown {self.shown()}, boxes {[b.text for b in self.boxes]}, gone {self.gone}>"

    def shown(self) -> list[str]:
        """The windows that were ever visible, in the order they first were."""
        order: list[str] = []
        for state in self.states:
            if state.visible and state.hwnd not in order:
                order.append(state.hwnd)
        return order

    def visible_states(self, hwnd: str) -> list[WindowState]:
        return [state for state in self.states if state.hwnd == hwnd and state.visible]

    def first_shown(self, hwnd: str) -> int:
        return self.visible_states(hwnd)[0].tick

    def progress_windows(self) -> list[str]:
        return [hwnd for hwnd in self.shown()
                if self.visible_states(hwnd)[0].cls == DIALOG_CLASS
                and not any(state.is_message_box for state in self.states if state.hwnd == hwnd)]

    def visible_at(self, hwnd: str, tick: int) -> bool:
        """Whether the window was on screen at `tick`, as far as the probe's polling can tell."""
        last = None
        for state in self.states:
            if state.hwnd == hwnd and state.tick <= tick:
                last = state
        return last is not None and last.visible and self.gone.get(hwnd, 1 << 62) > tick


@dataclass
class FileSeen:
    size: int
    time: int
    attributes: int
    crc32: int


@dataclass
class SetupReport:
    """What the stand-in installer found when it started, and what it then did."""
    start: int
    pid: int
    parent: int
    command_line: bytes
    cwd: bytes
    version: int
    acp: int
    files: dict[bytes, FileSeen]
    dirs: dict[bytes, int]
    dirs_again: dict[bytes, int]
    windows: list[tuple[int, str, str]]
    done: list[str]
    exit_code: int | None
    exit_tick: int | None
    lines: list[list[str]]

    @classmethod
    def read(cls, path: Path) -> "SetupReport | None":
        lines = _lines(path)
        if not lines:
            return None
        single = {fields[0]: fields[1:] for fields in lines}
        files = {bytes.fromhex(f[1]): FileSeen(int(f[2]), int(f[3]), int(f[4], 16), int(f[5], 16)) for f in lines if f[0] == "file"}
        dirs = {bytes.fromhex(f[1]): int(f[2], 16) for f in lines if f[0] == "dir"}
        dirs_again = {bytes.fromhex(f[1]): int(f[2], 16) for f in lines if f[0] == "again-dir"}
        windows = [(int(f[1]), f[2], _text(f[3])) for f in lines if f[0] == "window"]
        done = [bytes.fromhex(f[1]).decode("cp932") for f in lines if f[0] == "do"]
        exit_fields = single.get("exit")
        return cls(int(single["start"][0]), int(single["pid"][0]), int(single["parent"][0]),
                   bytes.fromhex(single["cmdline"][0]), bytes.fromhex(single["cwd"][0]),
                   int(single["version"][0], 16), int(single["acp"][0]), files, dirs, dirs_again, windows, done,
                   int(exit_fields[0], 16) if exit_fields else None,
                   int(exit_fields[1]) if exit_fields else None, lines)

    def __repr__(self) -> str:
        return f"<setup.exe in {self.cwd_text()}, {len(self.files)} files, exit {self.exit_code}>"

    def cwd_text(self) -> str:
        return self.cwd.decode("cp932")

    def file_names(self) -> set[str]:
        return {name.decode("cp932") for name in self.files}
