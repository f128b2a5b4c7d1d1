#!/usr/bin/python3
"""svirac as a blind user meets it: on an X server with a window manager (openbox), driven by the
keyboard alone (xdotool), with accessibility on.

  atspi  what a screen reader can read over AT-SPI: the window, the list, the playing track and
         the position bar; the keyboard focus back on the add button after each of ten adds typed
         into the file dialog; the bar's value set through accessibility moves the sound there.
  orca   the Orca screen reader itself, with its default settings, speaking through a silent
         speech-dispatcher: what it says, read from speech-dispatcher's log (the bar's time on Tab,
         the list's menu by its key among it); svirac's answers are timed meanwhile (AnswerWatch), and a stall of its own fails the case. Each check is
         looked at again before it fails; the case is skipped only where judging.py says.

usage: screen_reader_test.py --svirac PATH --artifacts DIR [--gst-registry FILE] CASE
On failure the case's folder under DIR keeps the logs, the recording and a screenshot."""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import subprocess  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import accessibility  # noqa: E402
import audio  # noqa: E402
from accessibility import Atspi  # noqa: E402
from desktop import Failure, Skipped, new_workdir, wait_until  # noqa: E402
from judging import Questions, asked_until, judge, retried, reworded  # noqa: E402
from screen_reader import AnswerWatch, ScreenReaderDesktop  # noqa: E402
from svirac_acceptance import SWEEP, Case, jump_heard, run_within  # noqa: E402

CASE_LIMIT = 420
# Orca now and then stops for the length of a D-Bus call's timeout (25 s) on a loaded machine, and
# then goes on: how long to wait for it to say something.
ORCA_WAIT = 40
# How long the program may take to take the focus back after the file dialog: with Orca asking
# it about every event, a loaded machine has been seen to need more than 5 s.
FOCUS_WAIT = 15
# How often the state is asked for over the accessibility bus: not so often that the questions
# keep the program and the screen reader busy on a loaded machine.
POLL = 0.25
ADDS = 10
ADD_BUTTON = "Dodaj datoteku u plejlistu"
SHORT_SECONDS = 1.2
# The Orca case's long tracks outlast the case.
LONG_SECONDS = 600
# The line that plays once the Orca case's short track has ended.
AFTER_SHORT = 3
# A person types the paths, about ten keys a second (Orca echoes each key, as it does by default),
# from a folder with a short name.
TYPING_MS = 100

# Every question the cases ask over AT-SPI is timed, so that a check can tell one that got no
# answer from a wrong answer.
QUESTIONS = Questions()
for _asked in ("get_child_count", "get_child_at_index", "get_name", "get_role", "get_role_name",
               "get_description", "get_state_set", "get_index_in_parent", "get_process_id"):
    setattr(Atspi.Accessible, _asked, QUESTIONS.timed(getattr(Atspi.Accessible, _asked)))


def until(predicate, timeout, what):
    """A check on what the desktop and svirac show (over AT-SPI), looked at again before it
    fails; its value."""
    return retried(lambda: asked_until(QUESTIONS, predicate, timeout, what, POLL))


def said(orca, mark, pattern, what):
    """A check on what Orca said since `mark`, looked at again before it fails; the match."""
    return retried(lambda: orca.wait_said(mark, pattern, ORCA_WAIT, what))


class Player:
    """The running program, its window on the desktop and on the accessibility bus."""

    def __init__(self, case):
        self.desktop = case.desktop
        self.log = open(os.path.join(case.workdir, "svirac.log"), "wb")
        self.process = self.desktop.spawn([case.svirac_path], stdout=self.log,
                                          stderr=subprocess.STDOUT)
        self.app = until(lambda: accessibility.find_application(self.process.pid), 20,
                         "the program to appear on the accessibility bus")
        self.frame = until(lambda: self.app.get_child_count() > 0 and
                           self.app.get_child_at_index(0), 10,
                           "the main window on the accessibility bus")
        until(lambda: self.has(self.frame, "ACTIVE"), 10, "the window to become active")
        self.window = until(self.desktop.active_window, 5, "an active window")
        pid = self.desktop.x("xprop", "-id", hex(self.window), "_NET_WM_PID", check=False)
        if str(self.process.pid) not in pid:
            raise Failure(f"the active window {self.window:#x} is not svirac's ({pid.strip()})")
        self.add = self.control(ADD_BUTTON)

    @staticmethod
    def has(accessible, state):
        try:
            return accessible.get_state_set().contains(getattr(Atspi.StateType, state))
        except Exception:  # gone while we looked
            return False

    def control(self, name, roles=(Atspi.Role.PUSH_BUTTON,)):
        return until(lambda: accessibility.find(self.frame, list(roles), name), 10, repr(name))

    def bar(self):
        return until(lambda: accessibility.find(self.frame, [Atspi.Role.SLIDER]), 5, "the bar")

    def list(self):
        return until(lambda: accessibility.find(self.frame, [Atspi.Role.LIST]), 5, "the list")

    def focused(self):
        """The accessible with the keyboard focus in the window, or None."""
        self.frame.clear_cache()
        return next((a for a in accessibility.descendants(self.frame) if self.has(a, "FOCUSED")),
                    None)

    def focus_marks(self):
        """The controls in the window that have the focus state, told apart by role, name and
        place; a list's lines are left out, as the current one keeps the state while the list
        has lost the focus."""
        self.frame.clear_cache()
        return [where(a) for a in accessibility.descendants(self.frame)
                if a.get_role() != Atspi.Role.LIST_ITEM and self.has(a, "FOCUSED")]

    def tab_to(self, accessible, what, key="Tab"):
        """Tab (or another key) until `accessible` has the focus, at most 12 times. A key can
        reach the program late (the screen reader is asked about each key first): after each
        press, waits for the focus to move before pressing again."""
        for _ in range(12):
            if self.has(accessible, "FOCUSED"):
                return
            before = self.focus_marks()
            self.desktop.key(key)
            try:
                # Between the two, no control has the focus for a moment.
                asked_until(QUESTIONS, lambda: self.has(accessible, "FOCUSED") or
                            self.focus_marks() not in ([], before), ORCA_WAIT, what, POLL)
            except Failure:
                pass
        try:
            until(lambda: self.has(accessible, "FOCUSED"), POLL, what)
        except Failure as failure:
            raise reworded(failure, f"Tab never reached {what}; the focus is on "
                                    f"{describe(self.focused())} ({failure})") from None

    def focus_is_back(self, number):
        """The window is active on the desktop and in the program, the add button focused."""
        try:
            until(lambda: self.desktop.active_window() == self.window and
                  self.has(self.frame, "ACTIVE") and self.has(self.add, "FOCUSED"),
                  FOCUS_WAIT, "the window to be active with the add button focused")
        except Failure as failure:
            raise reworded(failure, f"after add {number}: the window manager's active window is "
                           f"{self.desktop.active_window():#x} (svirac's is {self.window:#x}), "
                           f"the window is {'' if self.has(self.frame, 'ACTIVE') else 'not '}"
                           f"active for the program, the focus is on {describe(self.focused())} "
                           f"({failure})") from None

    def add_typed(self, path, number, heard=None):
        """The add command as a user types it: Space on the focused add button, the path typed
        over the name field's text, Enter. `heard`, where given, waits for the screen reader to
        say the dialog before the typing starts, as its user waits to hear it."""
        self.desktop.key("space")
        until(lambda: self.desktop.active_window() not in (0, self.window), 10,
              f"the file dialog to open (add {number})")
        until(lambda: (f := self.focused_in_dialog()) is not None and
              f.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY), 10,
              f"the dialog's name field to have the focus (add {number})")
        if heard:
            heard()
        self.desktop.key("ctrl+a")
        self.desktop.type_text(path, TYPING_MS)
        self.desktop.key("Return")
        until(lambda: accessibility.find(self.app, [Atspi.Role.DIALOG]) is None, 10,
              f"the file dialog to close (add {number})")
        self.focus_is_back(number)

    def focused_in_dialog(self):
        dialog = accessibility.find(self.app, [Atspi.Role.DIALOG])
        if dialog is None:
            return None
        return next((a for a in accessibility.descendants(dialog) if self.has(a, "FOCUSED")), None)

    def current_line(self):
        """The list's current line (the focused one, else the selected one), or None."""
        playlist = self.list()
        playlist.clear_cache()
        lines = [playlist.get_child_at_index(index) for index in range(playlist.get_child_count())]
        return next((index for state in ("FOCUSED", "SELECTED")
                     for index, line in enumerate(lines) if self.has(line, state)), None)

    def line_names(self):
        return accessibility.child_names(self.list())

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


def where(accessible):
    """What tells one focused control from another: its role, name and place."""
    try:
        return (accessible.get_role(), accessible.get_name(), accessible.get_index_in_parent())
    except Exception:  # none, or gone while we looked
        return None


def describe(accessible):
    if accessible is None:
        return "nothing"
    try:
        return f"{accessible.get_role_name()} {accessible.get_name()!r}"
    except Exception:
        return "a control that is gone"


def typed_paths(case, paths):
    """The paths as a person types them: through a short link in the desktop's own folder."""
    folder = os.path.join(case.desktop.runtime, "music")
    os.symlink(os.path.dirname(paths[0]), folder)
    return [os.path.join(folder, os.path.basename(path)) for path in paths]


def tracks(case):
    """Ten files to add: a 3 s sweep and a short tone, by turns."""
    sweep = case.file("sweep.wav", audio.make_sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    short = case.tone("short.wav", 2600, SHORT_SECONDS)
    return typed_paths(case, [sweep if number % 2 == 0 else short for number in range(ADDS)])


def wait_lines(player, playing, what, timeout=5):
    """Waits until line `playing` alone of the list's lines ends in ", playing"; the lines."""
    read = [None]

    def lines():
        names = read[0] = player.line_names()
        return names and [i for i, n in enumerate(names) if n.endswith(", playing")] == [playing] \
            and names
    try:
        return until(lines, timeout, what)
    except Failure as failure:
        raise reworded(failure, f"{what}: the lines read {read[0]} ({failure})") from None


def case_atspi(case):
    paths = tracks(case)
    names = [os.path.basename(path) for path in paths]
    player = case.player = Player(case)
    frame = player.frame
    if frame.get_role() != Atspi.Role.FRAME or frame.get_name() != "svirac":
        raise Failure(f"the window is a {frame.get_role_name()} named {frame.get_name()!r}, "
                      f"expected a frame named 'svirac'")
    title = case.desktop.x("xprop", "-id", hex(player.window), "_NET_WM_NAME", "WM_NAME")
    if re.search(r'= "[^"]', title):
        raise Failure(f"the window's title is not empty: {title.strip()}")

    player.tab_to(player.add, "the add button")
    for number, path in enumerate(paths, 1):
        player.add_typed(path, number)
    print(f"{ADDS} adds typed: each time the window was active again with the add button focused")

    playlist = player.list()
    if playlist.get_name() != "Playlist" or player.line_names() != names:
        raise Failure(f"the list is named {playlist.get_name()!r} and reads "
                      f"{player.line_names()}, expected 'Playlist' with {names}")
    bar = player.bar()
    if bar.get_name() != "Position":
        raise Failure(f"the position bar is named {bar.get_name()!r}, expected 'Position'")

    listener = case.listen()
    player.tab_to(player.control("Play"), "Play")
    player.desktop.key("space")
    lines = wait_lines(player, 0, "the first line to say that it plays after Play")
    if lines[0] != f"{names[0]}, playing" or lines[1:] != names[1:]:
        raise Failure(f"after Play the lines read {lines}")
    player.tab_to(player.control("Next"), "Next")
    player.desktop.key("space")
    wait_lines(player, 1, "line 2 to say that it plays after Next")
    if bar.get_description() != names[1]:
        raise Failure(f"the bar's description is {bar.get_description()!r} after Next, expected "
                      f"{names[1]!r}")
    # The short track ends by itself: the sweep after it plays, and its line says so.
    wait_lines(player, 2, "line 3 to say that it plays after the short track ended")
    wait_until(lambda: bar.get_description() == names[2], 3, "the bar to name the sweep")
    case.wait_heard(listener, lambda heard: any(label == 0 for label, _, _ in heard), 5,
                    "the short track")

    def sweep_heard():
        try:
            return case.sweep_position_before(SWEEP, case.recorder.count(), 0.2) > 0.2
        except Failure:
            return False
    wait_until(sweep_heard, 5, "the sweep to be heard after the short track", interval=0.1)

    # The bar's value set through accessibility: the sound goes on from there.
    target = 2.0
    at = jump_heard(case, lambda: Atspi.Value.set_current_value(bar, target * 1000),
                    "the bar's value was set")
    print(f"bar's value set to {target:.3f} s through accessibility: went on at {at:.3f} s")
    if abs(at - target) > 0.1:
        raise Failure(f"after its value was set to {target} s the track went on at {at:.3f} s")
    value = wait_until(lambda: (v := accessibility.value(bar))[1] >= target * 1000 and v, 3,
                       "the bar to show the new place")
    print(f"bar: {value[1]:.0f} in [{value[0]:.0f}, {value[2]:.0f}]")

    # The bar takes the focus last, after Next.
    player.tab_to(player.control("Next"), "Next")
    player.desktop.key("Tab")
    wait_until(lambda: player.has(bar, "FOCUSED"), 3, "the bar to take the focus after Next")


def orca_tracks(case):
    """Ten files to add: long tones that play on while Orca is asked about them, but for one
    short track that ends by itself."""
    long = case.file("long.wav", audio.make_tone, 440, LONG_SECONDS, 8000)
    short = case.tone("short.wav", 2600, SHORT_SECONDS)
    return typed_paths(case, [short if number == AFTER_SHORT - 1 else long
                              for number in range(ADDS)])


def case_orca(case):
    paths = orca_tracks(case)
    names = [os.path.basename(path) for path in paths]
    orca = case.orca = case.desktop.start_orca()
    case.watch = AnswerWatch(case.desktop, orca.log_path)
    mark = orca.mark()
    player = case.player = Player(case)
    said(orca, mark, r"svirac frame", "the window's name at start")

    player.tab_to(player.add, "the add button")
    for number, path in enumerate(paths, 1):
        mark = orca.mark()
        # On a loaded machine Orca falls seconds behind the keys: a dialog that it comes to only
        # once it has closed, it never presents, nor the window that it never saw left.
        player.add_typed(path, number, lambda: said(orca, mark, r"Open dialog",
                                                    f"the file dialog (add {number})"))
        said(orca, mark, r"svirac frame", f"the window's name after add {number}")
        said(orca, mark, rf"{ADD_BUTTON} push button", f"the add button after add {number}")
    print(f"{ADDS} adds typed: Orca said the dialog, and after each the window and the add "
          f"button")

    mark = orca.mark()
    player.tab_to(player.list(), "the list", key="shift+Tab")
    said(orca, mark, rf"Playlist\. List with {ADDS} items", "the list's name and size")
    mark = orca.mark()
    player.desktop.key("Down")
    said(orca, mark, rf"{re.escape(names[0])}", "the first line after Down")

    def to_line(key, line):
        """A key in the list, then a bounded wait for it to make `line` the current one."""
        player.desktop.key(key)
        until(lambda: player.current_line() == line, ORCA_WAIT,
              f"line {line + 1} to be the current one after {key}")

    def playing_said(line, what):
        """The playing line, reached with the keyboard: the list's last line, its first, then
        Down."""
        player.tab_to(player.list(), "the list", key="shift+Tab")
        to_line("End", ADDS - 1)
        mark = orca.mark()
        to_line("Home", 0)
        for number in range(1, line + 1):
            to_line("Down", number)
        said(orca, mark, rf"{re.escape(names[line])}, playing", f"'{names[line]}, playing' {what}")

    # Keys can reach the program late: each wait is for the state the key brings, as long as
    # Orca may take. The long tracks play on while Orca is asked.
    player.tab_to(player.control("Play"), "Play")
    player.desktop.key("space")
    wait_lines(player, 0, "the first line to play", ORCA_WAIT)
    playing_said(0, "after Play")
    player.tab_to(player.control("Next"), "Next")
    player.desktop.key("space")
    wait_lines(player, 1, "the second line to play", ORCA_WAIT)
    playing_said(1, "after Next")
    # One Next more reaches the short track; the line after it plays only when that track ended
    # by itself.
    player.tab_to(player.control("Next"), "Next")
    player.desktop.key("space")
    wait_lines(player, AFTER_SHORT, "the line after the short track to play", ORCA_WAIT)
    playing_said(AFTER_SHORT, "after the short track ended by itself")

    # Orca speaks a focused bar as its name (with the time while it has the focus), its role, its
    # value and its description (the playing track), once: the ticks that follow say nothing.
    player.tab_to(player.control("Next"), "Next")
    bar = player.bar()
    mark = orca.mark()
    player.desktop.key("Tab")
    until(lambda: player.has(bar, "FOCUSED"), ORCA_WAIT, "the bar to take the focus after Next")
    spoken = said(orca, mark, r"Position, \d+:\d\d of 10:00 slider.*" +
                  re.escape(names[AFTER_SHORT]), "the bar's name with its time")
    print(f"on the bar Orca said: {spoken!r}")
    focused_at = accessibility.value(bar)[1]
    until(lambda: accessibility.value(bar)[1] >= focused_at + 2000, 10,
          "two ticks with the bar focused")
    bar_said = [line for line in orca.since(mark) if "Position" in line]
    if len(bar_said) != 1:
        raise Failure(f"while the bar had the focus Orca said of it {bar_said}")

    # The list's menu by its key: its first item is said, and one Enter plays the current line.
    player.tab_to(player.list(), "the list", key="shift+Tab")
    to_line("Home", 0)
    to_line("Down", 1)
    mark = orca.mark()
    player.desktop.key("Menu")
    spoken = said(orca, mark, r"Pusti", "the menu's first item after the Menu key")
    print(f"on the Menu key Orca said: {spoken!r} ({orca.since(mark)})")
    player.desktop.key("Return")
    wait_lines(player, 1, "line 2 to play after one Enter in the menu", ORCA_WAIT)


# The exit code of a case that could not be judged (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


def case_orca_judged(case):
    """The Orca case, with svirac's answers timed throughout (AnswerWatch), judged by
    judging.judge: skipped only where a question over AT-SPI got no answer after Orca marked the
    program as hung (see orca.log) while the machine was seen starved."""
    failure = None
    try:
        case_orca(case)
    except Exception as caught:
        failure = caught
    finally:
        if case.watch:
            case.watch.stop()
    if case.watch:
        print(f"svirac's answers: {case.watch.summary()}; Orca marked it as hung "
              f"{len(case.watch.hung_at)} times")
    judge(failure, case.watch)


CASES = {"atspi": case_atspi, "orca": case_orca_judged}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--svirac", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gst-registry")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    workdir = new_workdir(os.path.join(args.artifacts, f"screen_reader_{args.case}"))

    def run():
        with ScreenReaderDesktop(workdir, args.gst_registry) as desktop:
            accessibility.enable_accessibility(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
            case = Case(desktop, workdir, args.svirac)
            case.player = case.orca = case.watch = None
            try:
                CASES[args.case](case)
            except BaseException:
                desktop.screenshot(os.path.join(workdir, "at-failure.png"))
                audio.write_wav(os.path.join(workdir, "recording.wav"), case.recorder.samples())
                raise
            finally:
                if case.player:
                    case.player.close()
    try:
        return run_within(args.case, workdir, CASE_LIMIT, run)
    except Skipped as skipped:
        print(f"SKIP {args.case}: {skipped}\nLogs: {workdir}")
        return SKIPPED

if __name__ == "__main__":
    sys.exit(main())
