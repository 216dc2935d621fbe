"""What shows on the screen, and which systems the launcher agrees to run on."""
import subprocess

import pytest

from support.launcher_facts import MESSAGES, PROGRESS_TEXT

from .winelab import expect
from .winelab.scheduler import scenario


def _painted_fraction(png, rect) -> float:
    """How much of the window's area differs from the empty screen around it (Xvfb's root is black)."""
    left, top, right, bottom = rect
    mean = subprocess.run(["convert", str(png), "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                           "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                          capture_output=True, text=True, check=True).stdout
    return float(mean)


@scenario
def test_ProgressWindow_CaptionlessCentredWithText_GoneBeforeInstallerStarts(lab):
    payload = lab.payload({"readme.txt": b"hello\r\n"}, control=["exit 0"])
    bundle = lab.bundle(payload)
    launch = lab.launch(bundle, hold_progress=True)
    run, shot = lab.run_while_held(launch, "progress", "the progress window",
                                   lambda: lab.screenshot("progress-window.png"))

    hwnd, shown = expect.progress_window(run)
    expect.looks_like_progress_window(shown)
    for state in run.windows.visible_states(hwnd):
        assert state.position == expect.centred_position(state.size), \
            f"a {state.size} window on the {lab.display.name} screen showed at {state.position}"
    assert run.windows.frozen is not None, "the probe did not hold the window for the screenshot"
    assert _painted_fraction(shot, shown.rect) > 0.3, f"the screenshot {shot} shows no window at {shown.rect}"

    assert run.setup is not None, "setup.exe did not run"
    assert hwnd in run.windows.gone and run.windows.gone[hwnd] < run.setup.start, \
        "the progress window was still there when setup.exe started"
    launcher_windows = [w for w in run.setup.windows if w[0] == run.result.pid]
    assert launcher_windows == [], f"setup.exe saw the launcher's windows on screen: {launcher_windows}"
    expect.no_message_box(run)
    assert run.exit_code == 0


@scenario
def test_NoArchive_ShowsMessage104OverTheProgressWindow(lab):
    launcher = lab.launcher_without_archive()
    launch = lab.launch(launcher, hold_box=True)
    run, shot = lab.run_while_held(launch, "box", "message 104", lambda: lab.screenshot("message-box-104.png"))

    box = expect.single_message_box(run, 104)
    hwnd, shown = expect.progress_window(run)
    expect.looks_like_progress_window(shown)
    assert run.windows.first_shown(hwnd) + 200 <= box.tick, \
        "the message came before the progress window had been up for its first pump"
    expect.progress_window_up_at(run, box.tick)
    box_state = run.windows.visible_states(box.hwnd)[0]
    assert _painted_fraction(shot, box_state.rect) > 0.3, f"the screenshot {shot} shows no box at {box_state.rect}"
    assert run.exit_code == 104
    expect.installer_never_ran(run)
    expect.work_directories_gone(lab)


@pytest.mark.allowed_to_skip_in_ci(reason="only a TMPDIR outside code page 1252 skips it; CI's is /tmp")
@scenario
def test_OutsideCodePage932_TheWindowAndTheMessageShowQuestionMarks(lab):
    """The texts are Japanese and go through the ANSI calls: in a C locale Wine's ANSI code page is 1252,
    which has none of their characters, so each becomes a question mark. One run is held at the window,
    one at the message, for the pictures."""
    # The helpers reach the scenario's folder through ANSI calls too, which in code page 1252 cannot name a
    # path that holds Japanese: below such a TMPDIR the run cannot even be started.
    try:
        lab.win(lab.root).encode("cp1252")
    except UnicodeEncodeError:
        pytest.skip(f"{lab.root}: a program in code page 1252 cannot name this folder; use a TMPDIR without Japanese")
    lab.use_locale("C")
    launcher = lab.launcher_without_archive()
    message = "".join(c if ord(c) < 0x80 else "?" for c in MESSAGES[104])
    for kind, picture in (("progress", "progress-window-c-locale.png"), ("box", "message-box-104-c-locale.png")):
        launch = lab.launch(launcher, **{f"hold_{kind}": True})
        run, _ = lab.run_while_held(launch, kind, f"the {kind} in a C locale", lambda: lab.screenshot(picture))
        assert [box.text for box in run.windows.boxes] == [message]
        _, shown = expect.progress_window(run)
        assert shown.static_texts() == ["??????????..."], f"the progress window shows {shown.static_texts()}"
        assert run.exit_code == 104


@scenario
def test_Win32s_ShowsMessage100BeforeAnyWindow(lab):
    lab.set_windows_version("win31")
    launcher = lab.launcher_without_archive()
    run = lab.run(lab.launch(launcher))

    box = expect.single_message_box(run, 100)
    assert run.windows.shown() == [box.hwnd], f"windows shown besides the message: {run.windows.shown()}"
    assert run.exit_code == 100
    expect.work_directories_gone(lab)


@scenario(cases={"win95": "win95", "nt351": "nt351"})
def test_OlderSystems_PassTheCheckAndInstall(lab, case):
    lab.set_windows_version(case)
    payload = lab.payload({"readme.txt": b"hello\r\n"}, control=["exit 7"])
    run = lab.run(lab.launch(lab.bundle(payload)))

    assert run.setup is not None, f"setup.exe did not run under {case}"
    version = run.setup.version
    expected = {"win95": (True, 4), "nt351": (False, 3)}[case]
    assert (bool(version & 0x80000000), version & 0xFF) == expected, \
        f"Wine reported {version:#010x}, not {case}: the version was not applied"
    expect.no_message_box(run)
    expect.progress_window(run)
    assert run.exit_code == 7
    expect.work_directories_gone(lab)


# Japanese fonts differ in how wide their kana run against their Latin letters, which set the dialog unit:
# the proportional IPA P Gothic (the suite's stand-in for ＭＳ Ｐゴシック) and the fixed-pitch IPA Gothic,
# whose kana are a full em and whose dialog units are narrower.
STAND_IN_FONTS = {"IPA P Gothic": ("IPAPGothic", False), "IPA Gothic, fixed pitch": ("IPAGothic", True)}


@scenario(cases=STAND_IN_FONTS)
def test_ProgressText_FitsItsControlWithACharacterToSpare_AndTheControlIsCentred(lab, case):
    """The dialog made from the built launcher's own template as the launcher makes it, its text measured in
    the font the dialog gave the static (WM_GETFONT)."""
    face, fixed_pitch = case
    lab.replace_dialog_font(face)
    found = lab.progress_dialog(lab.launcher_without_archive())
    text = bytes.fromhex(found["text"][0]).decode("utf-8")
    assert text == PROGRESS_TEXT, f"the static holds {text!r}: the ANSI code page is not 932"
    font_height, fixed, missing = map(int, found["font"][1:])
    assert fixed == fixed_pitch and missing == 0, \
        f"the dialog's font is not {face} (fixed pitch {fixed}, {missing} characters without a glyph)"
    width, _, client_width, _ = map(int, found["extent"])
    print(f"{face}: the progress text needs {width} px, its static is {client_width} px wide")
    # The font's height is a little more than the advance of one full-width character.
    assert width + font_height <= client_width, \
        f"{face}: the text needs {width} px, the static is {client_width} px wide: less than a character to spare"
    left, _, right, _ = map(int, found["item"])
    dialog_width = int(found["dialog"][0])
    assert abs(left - (dialog_width - right)) <= 1, \
        f"the static spans {left} to {right} px of a {dialog_width} px wide window: not centred"
