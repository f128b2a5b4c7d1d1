#!/usr/bin/env python3
"""End-to-end cases: the real svirac on a private X server and sound server, driven with the
pointer and keyboard, heard through a recording of the sound server's output.

Usage: svirac_acceptance.py --svirac PATH --artifacts DIR CASE
On failure the case's folder under DIR keeps its screenshots, the recording and the logs.
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse
import os
import signal
import statistics
import subprocess
import time
import traceback

import audio
import gapless
import session_bus
from audio import RECORD_RATE, Sweep, ToneClassifier, describe, segments
from desktop import (Desktop, Failure, Recorder, Skipped, Svirac, ends_with_full_stop,
                     new_workdir, remove_tree, text_width, wait_until)
from session_bus import PLAYER, ROOT, SessionBus, int64_of, metadata_of, string_of

# Every case ends within this many seconds, or fails saying where it stood.
CASE_LIMIT = 60
# How long the add dialog is kept after it closes (OpenFileDialog::DialogKeptMs).
DIALOG_KEPT = 10.0


class Listener:
    """Labels the recording window by window from a given sample on, as it grows."""

    def __init__(self, recorder, frequencies, start):
        self.recorder = recorder
        self.classifier = ToneClassifier(frequencies)
        self.start = start
        self.labels = []

    def update(self):
        size = self.classifier.size
        done = self.start + len(self.labels) * size
        new = self.recorder.samples(done)
        self.labels += self.classifier.labels(new)
        return self.labels

    def heard(self):
        """Runs of sound since the start: (label, start s, end s), times from the start."""
        return segments(self.update())

    def time_of(self, index):
        return (index - self.start) / RECORD_RATE


class Case:
    """What every case needs: the desktop, a recorder, the files and the program."""

    def __init__(self, desktop, workdir, svirac):
        self.desktop = desktop
        self.workdir = workdir
        self.svirac_path = svirac
        self.recorder = Recorder(desktop)
        self.app = None
        self.bus = None
        self.names = []
        self.frequencies = []

    def tone(self, name, frequency, seconds):
        path = os.path.join(self.workdir, "music", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        audio.make_tone(path, frequency, seconds)
        self.names.append(name)
        self.frequencies.append(frequency)
        return path

    def file(self, name, maker, *args):
        path = os.path.join(self.workdir, "music", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        maker(path, *args)
        return path

    def start(self):
        self.app = Svirac(self.desktop, self.svirac_path, self.workdir)
        return self.app

    def start_session_bus(self, activation=False):
        """A private session bus for the program started next."""
        self.bus = SessionBus(self.desktop, self.workdir, activation)
        self.desktop.env = self.bus.env
        return self.bus

    def listen(self):
        """A listener for the tones of this case, from now on."""
        return Listener(self.recorder, self.frequencies, self.recorder.count())

    def wait_heard(self, listener, condition, timeout, what):
        try:
            wait_until(lambda: condition(listener.heard()), timeout, what, interval=0.1)
            return listener.heard()
        except Failure as failure:
            raise Failure(f"{failure}; heard: {describe(listener.heard(), self.names)}") from None

    def wait_recorded(self, index):
        """Waits until the recording reaches sample `index`."""
        wait_until(lambda: self.recorder.count() >= index, 10, "the recording to go on")

    def later(self, index, seconds):
        return index + int(seconds * RECORD_RATE)

    def assert_silent(self, first, last, what):
        """Every 20 ms window of the recording in [first, last) is silent."""
        self.wait_recorded(last)
        samples = self.recorder.samples(first, last)
        size = int(audio.WINDOW * RECORD_RATE)
        for offset in range(0, len(samples) - size + 1, size):
            level = audio.rms(samples[offset:offset + size])
            if level >= audio.SILENCE_RMS:
                raise Failure(f"{what}: sound (RMS {level:.0f}) at "
                              f"{(first + offset) / RECORD_RATE:.2f} s of the recording")

    def silence_from(self, after, timeout, what, span=0.2):
        """First sample index at or after `after` that begins `span` s of silence."""
        size = int(audio.WINDOW * RECORD_RATE)
        needed = int(span / audio.WINDOW)

        def found():
            samples = self.recorder.samples(after)
            quiet = 0
            for offset in range(0, len(samples) - size + 1, size):
                quiet = quiet + 1 if audio.rms(samples[offset:offset + size]) < audio.SILENCE_RMS else 0
                if quiet == needed:
                    return after + offset + size - needed * size + 1
            return None
        return wait_until(found, timeout, what, interval=0.1) - 1

    def onset(self, after, timeout, what):
        """First sample index at or after `after` where sound is heard."""
        size = int(audio.WINDOW * RECORD_RATE)

        def found():
            samples = self.recorder.samples(after)
            for offset in range(0, len(samples) - size + 1, size):
                if audio.rms(samples[offset:offset + size]) >= audio.SILENCE_RMS:
                    return after + offset + 1
            return None
        return wait_until(found, timeout, what, interval=0.1) - 1

    def sweep_position_from(self, sweep, index, span=0.3):
        """Position in the sweep (s) at sample `index`, from the sound in the `span` s after it."""
        self.wait_recorded(self.later(index, span + 0.05))
        samples = self.recorder.samples()
        at = index / RECORD_RATE
        estimates = [p - (t - at) for t, p in sweep.positions(samples, index, self.later(index, span))
                     if p is not None]
        if len(estimates) < 3:
            raise Failure(f"no clear sweep after {at:.2f} s of the recording")
        return statistics.median(estimates)

    def sweep_position_before(self, sweep, index, span=0.3):
        """Position in the sweep (s) at sample `index`, from the sound in the `span` s before it."""
        samples = self.recorder.samples(0, index)
        at = index / RECORD_RATE
        estimates = [p + (at - t) for t, p in sweep.positions(samples, self.later(index, -span), index)
                     if p is not None]
        if len(estimates) < 3:
            raise Failure(f"no clear sweep before {at:.2f} s of the recording")
        return statistics.median(estimates)

    def close(self):
        if self.app:
            self.app.close()
        if self.bus:
            self.bus.close()


# --- the cases ---------------------------------------------------------------------------------

def list_shows(case, names):
    """The list box holds one line per added file, each the file's name (not its path)."""
    lines = case.app.list_lines(f"list-{len(names)}")
    if len(lines) != len(names):
        raise Failure(f"the list shows {len(lines)} lines after adding {len(names)} files")
    for name, (left, right) in zip(names, lines):
        expected, width = text_width(name), right - left + 1
        if abs(width - expected) > max(4, expected // 10):
            raise Failure(f"the list line for {name} is {width} px wide, the name is {expected} px")


def plays(heard, seconds):
    """The runs heard, with the pieces of one play joined: the same track again within the length
    of one play is a dropout of the sound (a loaded machine), not a second play."""
    joined = []
    for label, start, end in heard:
        if joined and joined[-1][0] == label and end - joined[-1][1] <= seconds + 0.15:
            joined[-1] = (label, joined[-1][1], end)
        else:
            joined.append((label, start, end))
    return joined


def played_whole_and_at_once(case, heard, seconds):
    """Tracks sound for their whole length, and the next follows at once. The tracks last 1.3 s, so
    a timer that cuts them at its first tick (0.3 s short), or one that alone moves on at its next
    tick (0.7 s late), fails. Both would hit every track: the medians are judged, so that a
    dropout or a slow change on a loaded machine does not count."""
    length = statistics.median(end - start for _, start, end in heard)
    if abs(length - seconds) > 0.15:
        raise Failure(f"the tracks sounded {length:.2f} s (median), not {seconds:.2f} s; "
                      f"heard: {describe(heard, case.names)}")
    gap = statistics.median(b[1] - a[2] for a, b in zip(heard, heard[1:]))
    if gap > 0.5:
        raise Failure(f"each track came {gap:.2f} s (median) after the end of the one before; "
                      f"heard: {describe(heard, case.names)}")


def case_order(case):
    """Three files added through the dialog play in their order, each whole and the next at once,
    then the first again."""
    seconds = 1.3
    paths = [case.tone("one.mp3", 500, seconds),
             case.tone("the_second_track.wav", 800, seconds),
             case.tone("three.mp3", 1100, seconds)]
    app = case.start()
    for count, path in enumerate(paths, 1):
        app.add_file(path)
        list_shows(case, case.names[:count])
    listener = case.listen()
    app.click(app.PLAY)
    heard = plays(case.wait_heard(listener, lambda h: len(plays(h, seconds)) >= 5, 14,
                                  "four tracks to be heard"), seconds)
    if [label for label, _, _ in heard[:4]] != [0, 1, 2, 0]:
        raise Failure(f"expected one, the_second_track, three, one; heard: "
                      f"{describe(heard, case.names)}")
    played_whole_and_at_once(case, heard[:4], seconds)


def case_repeat(case):
    """With repeat on, the first track starts again from its beginning at its end; the second is
    never heard."""
    sweep = Sweep(400, 1900, 1.3)
    first = case.file("first.wav", audio.make_sweep, sweep.start_hz, sweep.end_hz, sweep.seconds)
    second = case.tone("second.mp3", 2600, 1.3)
    app = case.start()
    for path in (first, second):
        app.add_file(path)
    app.click(app.REPEAT)
    listener = case.listen()
    start = case.recorder.count()
    app.click(app.PLAY)
    begin = case.onset(start, 5, "the first track to start after Play")
    case.wait_recorded(case.later(begin, 3.5 * sweep.seconds))
    if any(label == 0 for label, _, _ in listener.heard()):
        raise Failure(f"the second track sounded: {describe(listener.heard(), case.names)}")
    samples = case.recorder.samples()
    positions = [(t, p) for t, p in sweep.positions(samples, begin, case.later(begin, 3.4 * sweep.seconds))
                 if p is not None]
    # A start: the first sound, and every place where the sweep falls back by half its length.
    # The window of the jump itself mixes the old end with the new start and can read in between,
    # so the fall is taken from the highest of the few windows before. Where the track stood then,
    # from the windows of the 0.3 s after it.
    times = [positions[0][0]]
    for index, (t, p) in enumerate(positions):
        recent = [q for s, q in positions[max(0, index - 3):index] if s > times[-1]]
        if recent and p < max(recent) - sweep.seconds / 2:
            times.append(t)
    starts = [(at, statistics.median([p - (t - at) for t, p in positions if at < t <= at + 0.3]))
              for at in times]
    print("started at " + ", ".join(f"{p:.2f} s of the track ({t:.2f} s)" for t, p in starts))
    if len(starts) < 3:
        raise Failure(f"the first track started {len(starts)} time(s) in {3.4 * sweep.seconds:.1f} s, "
                      f"expected 3")
    for t, p in starts:
        if p > 0.1:
            raise Failure(f"at {t:.2f} s the track started at {p:.2f} s of it, not at its beginning")


def case_random(case):
    """With random order on, a pass plays every track exactly once, each whole and the next at
    once, and not in the order of adding: should a pass come in that order (1 in 24), switching
    the option off and on again makes a new order, up to three passes."""
    seconds = 1.3
    paths = [case.tone("r1.mp3", 500, seconds), case.tone("r2.wav", 800, seconds),
             case.tone("r3.mp3", 1100, seconds), case.tone("r4.wav", 1400, seconds)]
    app = case.start()
    for path in paths:
        app.add_file(path)
    app.click(app.RANDOM)
    listener = case.listen()
    app.click(app.PLAY)
    for passes in range(1, 4):
        # The last track of the pass has started: a new order now starts the next pass.
        heard = plays(case.wait_heard(listener, lambda h: len(plays(h, seconds)) >= 4 * passes,
                                      14, f"pass {passes} to reach its last track"), seconds)
        order = [label for label, _, _ in heard[4 * passes - 4:4 * passes]]
        if sorted(order) != [0, 1, 2, 3]:
            raise Failure(f"pass {passes} should hold each track once; heard: "
                          f"{describe(heard, case.names)}")
        if order != [0, 1, 2, 3]:
            break
        app.click(app.RANDOM)
        app.click(app.RANDOM)
    else:
        raise Failure(f"three passes in the order of adding: the random order is not used; heard: "
                      f"{describe(heard, case.names)}")
    heard = plays(case.wait_heard(listener, lambda h: len(plays(h, seconds)) >= 4 * passes + 1, 6,
                                  "the next pass"), seconds)
    played_whole_and_at_once(case, heard[:4 * passes], seconds)


SWEEP = Sweep(400, 1900, 3.0)


def case_pause_stop(case):
    """Pause silences, Pause again resumes where it paused, Stop silences, Play starts over."""
    path = case.file("sweep.wav", audio.make_sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    app = case.start()
    app.add_file(path)
    start = case.recorder.count()
    app.click(app.PLAY)
    begin = case.onset(start, 5, "the track to start after Play")
    case.wait_recorded(case.later(begin, 0.7))

    pressed = case.recorder.count()
    app.click(app.PAUSE)
    case.assert_silent(case.later(pressed, 0.3), case.later(pressed, 1.0), "after Pause")
    # Where the sound ended: the last sounding window before the silence.
    samples = case.recorder.samples(0, case.later(pressed, 0.3))
    size = int(audio.WINDOW * RECORD_RATE)
    end = pressed
    for offset in range(pressed, len(samples) - size + 1, size):
        if audio.rms(samples[offset:offset + size]) >= audio.SILENCE_RMS:
            end = offset + size
    paused_at = case.sweep_position_before(SWEEP, end)

    pressed = case.recorder.count()
    app.click(app.PAUSE)
    resumed = case.onset(pressed, 3, "the sound to come back after the second Pause")
    resumed_at = case.sweep_position_from(SWEEP, resumed)
    print(f"paused at {paused_at:.3f} s, resumed at {resumed_at:.3f} s")
    if abs(resumed_at - paused_at) > 0.15:
        raise Failure(f"paused at {paused_at:.2f} s of the track, resumed at {resumed_at:.2f} s")
    case.wait_recorded(case.later(resumed, 0.4))

    pressed = case.recorder.count()
    app.click(app.STOP)
    case.assert_silent(case.later(pressed, 0.3), case.later(pressed, 1.0), "after Stop")

    pressed = case.recorder.count()
    app.click(app.PLAY)
    again = case.onset(pressed, 3, "the sound to come back after Play")
    again_at = case.sweep_position_from(SWEEP, again)
    print(f"Play after Stop started at {again_at:.3f} s")
    if abs(again_at) > 0.15:
        raise Failure(f"Play after Stop started at {again_at:.2f} s of the track, not at its start")


def case_seek(case):
    """A press at the middle of the position bar continues the track from about its middle."""
    path = case.file("sweep.mp3", audio.make_sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    app = case.start()
    seek_to_middle(case, app, path)


def case_hidpi(case):
    """At twice the scale (QT_SCALE_FACTOR 2, or a screen of 192 DPI) the window and its controls
    are twice as large and twice as far from the screen's corner, the icon has sharp large sizes,
    and a press at the middle of the bar jumps to the same time as at scale 1."""
    path = case.file("sweep.mp3", audio.make_sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    app = case.start()  # fails unless the window stands at twice the place with twice the size
    # The large sizes come once the window is up.
    for size in ("64 x 64", "128 x 128"):
        wait_until(lambda: f"Icon ({size})" in case.desktop.x("xprop", "-id", app.window["id"],
                                                              "_NET_WM_ICON"),
                   3, f"the window to offer a {size} icon at scale 2")
    seek_to_middle(case, app, path)


def case_hidpi_small_screen(case):
    """At twice the scale on a screen of 1280 x 900 (640 x 450 at that scale, lower than the
    window) the window moves up to the screen's top edge, at its place across and its size: the
    options, the bar, "Dodaj datoteku u plejlistu" and "Izadji" are on the screen and answer."""
    path = case.file("sweep.mp3", audio.make_sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    app = case.start()  # fails unless the window stands at (384, 0), 542 x 920
    if app.origin != (384, 0):
        raise Failure(f"the case expects the window at (384, 0), its place says {app.origin}")
    lowest = app.on_screen(0, 416 + 25)[1]  # the lower edge of the add and exit buttons
    if lowest > case.desktop.screen[1]:
        raise Failure(f"the add and exit buttons end at y {lowest}, below the screen's "
                      f"{case.desktop.screen[1]} pixels")
    seek_to_middle(case, app, path)  # the add button, Play and the bar
    app.click(app.EXIT)
    code = app.exit_code(3.0)
    if code != 0:
        raise Failure(f"after 'Izadji' at the screen's bottom svirac "
                      f"{'is still running' if code is None else f'ended with exit code {code}'}")


def seek_to_middle(case, app, path):
    app.add_file(path)
    start = case.recorder.count()
    app.click(app.PLAY)
    begin = case.onset(start, 5, "the track to start after Play")
    case.wait_recorded(case.later(begin, 0.3))
    x = app.BAR_WIDTH // 2
    at = jump_heard(case, lambda: app.press_bar(x), "the press")
    expected = x / app.BAR_WIDTH * SWEEP.seconds
    print(f"press at {x}/{app.BAR_WIDTH} of the bar: went on at {at:.3f} s, expected {expected:.3f} s")
    if abs(at - expected) > 0.1:
        raise Failure(f"after the press at the bar's middle the track went on at {at:.3f} s, "
                      f"expected {expected:.3f} s (+-0.1 s)")


def jump_heard(case, jump, what):
    """Runs `jump` while SWEEP plays early on; where in SWEEP (s) the sound then went on."""
    pressed = case.recorder.count()
    before = case.sweep_position_before(SWEEP, pressed, 0.2)
    jump()

    # The first moment the sweep is heard past the old place by far: the jump has happened.
    def jumped():
        samples = case.recorder.samples()
        for t, p in SWEEP.positions(samples, pressed, len(samples)):
            if p is not None and p > before + 0.6:
                return int(t * RECORD_RATE)
        return None
    landed = wait_until(jumped, 3, f"the sound to continue from a new place after {what}")
    # Back to the start of the sound after the jump (a short silence may come between).
    samples = case.recorder.samples(0, landed)
    size = int(audio.WINDOW * RECORD_RATE)
    first = landed
    while first - size > pressed and audio.rms(samples[first - size:first]) >= audio.SILENCE_RMS:
        p = SWEEP.position(samples[first - size:first])
        if p is None or p < before + 0.6:
            break
        first -= size
    return case.sweep_position_from(SWEEP, first)


def press_ok(case, app, box):
    wait_until(lambda: case.desktop.focused_window() == int(box["id"], 16), 3,
               "the error box to have the keyboard focus")
    case.desktop.key("Return")
    wait_until(lambda: not app.other_windows(), 3, "the error box to close after OK")


def case_bad_file(case):
    """A file that cannot be played shows an error box; after OK, Play shows "No MCI device open."
    (no track is open), and Next plays the following track."""
    first = case.tone("first.mp3", 500, 1.0)
    case.names.append("broken.mp3")
    case.frequencies.append(2600)  # never sounds: keeps the labels in step with the playlist
    broken = case.file("broken.mp3", audio.make_noise_file)
    third = case.tone("third.wav", 1100, 1.0)
    app = case.start()
    for path in (first, broken, third):
        app.add_file(path)
    listener = case.listen()
    app.click(app.PLAY)
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 5,
                    "the first track to be heard")
    box = app.wait_for_box(6)
    shot = app.screenshot("error-box")
    if box["name"] != app.title:
        raise Failure(f"the error box is titled {box['name']!r}, expected {app.title!r}")
    # The message: text ink right of the icon, above the button row.
    pixels = case.desktop.gray_pixels(shot, box["x"] + 60, box["y"] + 8, box["width"] - 70,
                                      max(1, box["height"] - 50))
    if sum(1 for p in pixels if p < 100) < 30:
        raise Failure("the error box shows no message text")
    # The box stays up while the program has handled all it was given and 0.5 s more is
    # recorded: a track started meanwhile would sound within that (the output plays once 0.2 s
    # of it is queued).
    app.settled()
    case.wait_recorded(case.later(case.recorder.count(), 0.5))
    press_ok(case, app, box)
    closed = case.recorder.count()
    # The first track's end is reported while its last 150 ms are still queued, so the box may
    # come up while that tail sounds. The track is heard once, whole or less, and from the end of
    # its sound all stays silent while the box is up: nothing new starts.
    heard = listener.heard()
    if any(label != 0 for label, _, _ in heard):
        raise Failure(f"something other than the first track sounded: {describe(heard, case.names)}")
    sounded = sum(end - start for _, start, end in heard)
    if sounded > 1.0 + 0.1:
        raise Failure(f"the first track (1.0 s) sounded {sounded:.2f} s in all: "
                      f"{describe(heard, case.names)}")
    tail_end = listener.start + int((heard[-1][2] + audio.WINDOW) * RECORD_RATE)
    case.assert_silent(tail_end, closed, "while the error box was up")
    if app.process.poll() is not None:
        raise Failure(f"svirac ended after the error box (exit code {app.process.returncode})")

    # No track could be opened, so Play finds no device: the message with its full stop.
    app.click(app.PLAY)
    box = app.wait_for_box(6)
    glyphs = app.box_message_glyphs(app.screenshot("no-device-box"), box)
    expected = "No MCI device open."
    width = glyphs[-1][1] - glyphs[0][0] + 1 if glyphs else 0
    if not any(abs(width - text_width(expected, size)) <= 3 for size in (11, 12, 13, 14)):
        raise Failure(f"the box's message is {width} px wide, not the width of {expected!r}")
    if not ends_with_full_stop(glyphs):
        raise Failure(f"the box's message does not end with a full stop: {glyphs[-3:]}")
    if box["name"] != app.title:
        raise Failure(f"the error box is titled {box['name']!r}, expected {app.title!r}")
    press_ok(case, app, box)
    listener = case.listen()
    app.click(app.NEXT)
    heard = case.wait_heard(listener, lambda h: any(label == 2 for label, _, _ in h), 5,
                            "the third track after OK and Next")
    if any(label != 2 for label, _, _ in heard):
        raise Failure(f"expected only the third track after Next; heard: {describe(heard, case.names)}")


def case_person_pace(case):
    """A person takes their time: the add dialog opened again 2 s after an add and kept open past
    every timer of the dialog's, then an error box raised within a second of an add and kept up as
    long, then the dialog again within a second of its OK. svirac stays up and every file goes
    in."""
    paths = [case.tone(name, 500, 1.0) for name in ("one.wav", "two.wav", "three.wav")]
    app = case.start()
    app.add_file(paths[0])
    time.sleep(2.0)
    app.add_file(paths[1], looking=DIALOG_KEPT + 2.0)
    list_shows(case, case.names[:2])
    # Pause before anything was played: "No MCI device open."
    app.click(app.PAUSE)
    box = app.wait_for_box(5)
    time.sleep(DIALOG_KEPT + 2.0)
    if app.process.poll() is not None:
        raise Failure(f"svirac ended under its error box (exit code {app.process.returncode})")
    press_ok(case, app, box)
    time.sleep(0.5)
    app.add_file(paths[2])
    list_shows(case, case.names)


def case_list(case):
    """The list answers: a double-click and Enter play that line's track, Delete on the playing
    line silences it and takes the line away, and the menu's "Ukloni sve" empties the list. The
    loaded line is drawn in bold."""
    seconds = 6.0
    paths = [case.tone(name, freq, seconds)
             for name, freq in (("one.wav", 500), ("two.wav", 800), ("three.wav", 1100))]
    app = case.start()
    for path in paths:
        app.add_file(path)

    def line(row):
        left, top, _, _ = app.LIST
        return (left + 40, top + 3 + row * app.ITEM_HEIGHT + app.ITEM_HEIGHT // 2)

    def now_heard(label, what):
        listener = case.listen()
        heard = case.wait_heard(listener, lambda h: any(l == label for l, _, _ in h), 5, what)
        others = [l for l, _, _ in heard if l != label]
        if others:
            raise Failure(f"{what}: heard {describe(heard, case.names)}")

    x, y = app.on_screen(*line(2))
    case.desktop.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2",
                   "--delay", "80", "1")
    now_heard(2, "three after a double-click on its line")
    bold = app.list_lines("bold-three")
    app.click(line(0))
    app.desktop.key("Return")
    now_heard(0, "one after Enter on its line")
    # The line of the track that plays is wider in bold than it was before.
    after = app.list_lines("bold-one")
    if not (after[0][1] - after[0][0] > bold[0][1] - bold[0][0] and
            bold[2][1] - bold[2][0] > after[2][1] - after[2][0]):
        raise Failure(f"the playing line is not the bold one: {bold} then {after}")

    pressed = case.recorder.count()
    app.desktop.key("Delete")
    case.assert_silent(case.later(pressed, 0.3), case.later(pressed, 1.5),
                       "after Delete on the playing line")
    if len(app.list_lines("after-delete")) != 2:
        raise Failure("the list does not show two lines after Delete")

    x, y = app.on_screen(*line(0))
    case.desktop.x("xdotool", "mousemove", str(x), str(y), "click", "3")
    wait_until(lambda: any(w["override"] for w in case.desktop.visible_windows()), 5,
               "the list's menu to open")
    app.desktop.key("Up")  # the last item, "Ukloni sve"
    app.desktop.key("Return")
    wait_until(lambda: not app.list_lines("after-remove-all"), 5, "the list to empty")
    app.click(app.PLAY)
    if app.other_windows() or app.process.poll() is not None:
        raise Failure("Play on the emptied list was not a button that cannot be pressed")


def case_exit(case):
    """'Izadji' while a track plays: the sound stops and the program ends with exit code 0."""
    path = case.tone("long.wav", 500, 3.0)
    app = case.start()
    app.add_file(path)
    start = case.recorder.count()
    app.click(app.PLAY)
    begin = case.onset(start, 5, "the track to start after Play")
    case.wait_recorded(case.later(begin, 0.4))
    pressed = case.recorder.count()
    clicked = time.monotonic()
    app.click(app.EXIT)
    code = app.exit_code(2.0)
    took = time.monotonic() - clicked
    if code is None:
        raise Failure("svirac did not end within 2 s of 'Izadji'")
    print(f"ended {took:.2f} s after 'Izadji'")
    if code != 0:
        raise Failure(f"svirac ended with exit code {code} after 'Izadji'")
    ended = case.recorder.count()
    case.assert_silent(max(case.later(ended, 0.15), case.later(pressed, 0.5)),
                       case.later(pressed, 1.5), f"after 'Izadji' (the program ended after {took:.2f} s)")


def case_gapless(case):
    """Twenty track changes in a row without a click, across WAV and MP3, sample rates, mono and
    stereo, then a repeated track: each track is heard whole, sample for sample, and the next one
    begins on the very next sample."""
    formats = [("w1.wav", 44100, 2, 16), ("w2.wav", 44100, 1, 16), ("m1.mp3", 44100, 2, 16),
               ("m2.mp3", 44100, 2, 16), ("w3.wav", 16000, 1, 16), ("w4.wav", 48000, 2, 24)]
    seconds, changes = 0.5, 20
    paths = [case.file(name, audio.make_noise_track, seconds, rate, channels, bits)
             for name, rate, channels, bits in formats]
    tracks = [gapless.decoded(path) for path in paths]
    recorder = Recorder(case.desktop, rate=gapless.RATE)
    app = case.start()
    for path in paths:
        app.add_file(path)
    start = recorder.count()
    app.click(app.PLAY)
    onset = wait_until(lambda: next((start + i for i, v in enumerate(recorder.samples(start))
                                     if abs(v) > 1000), None), 5, "the first track to sound")
    # Repeat goes on after the twentieth change. The track playing when the click is taken follows
    # itself, or the next one if the end of that one was already reported: the recording tells
    # which. Either comes within two tracks of the click, however late the click lands.
    wait_until(lambda: recorder.count() >= onset + int(seconds * (changes + 0.5) * gapless.RATE),
               seconds * (changes + 2), "the twentieth change")
    app.click(app.REPEAT)
    clicked = recorder.count()
    wait_until(lambda: recorder.count() >= clicked + int(seconds * 6 * gapless.RATE), 10,
               "the repeats")
    recording = recorder.samples(start)
    app.close()
    recorder.process.terminate()
    audio.write_wav(os.path.join(case.workdir, "recording-44k.wav"), recording, gapless.RATE)

    # Where the first sound is (a slow start on a busy machine may come seconds after the click).
    first = onset - start
    at = gapless.locate(recording, tracks[0], first - gapless.RATE // 10, first + gapless.RATE // 10)
    if at is None:
        raise Failure("the first track is not in the recording")
    if gapless.first_mismatch_of_stream_start(recording, tracks[0], at) is not None:
        raise Failure("the first track is not heard whole from its first sample")
    playing, in_order, repeats = 0, 0, 0
    while repeats < 2:
        at += len(tracks[playing])
        following = (playing + 1) % len(paths)
        if at + max(map(len, tracks)) > len(recording):
            raise Failure(f"the recording ends after {in_order} changes in order and {repeats} "
                          f"repeat(s): repeat did not take within two tracks of the click")
        if repeats == 0 and gapless.first_mismatch(recording, tracks[following], at) is None:
            playing, in_order = following, in_order + 1
        elif in_order >= changes and gapless.first_mismatch(recording, tracks[playing], at) is None:
            repeats += 1
        else:
            expected = playing if repeats else following
            raise Failure(f"change {in_order + repeats + 1}, {formats[playing][0]} -> "
                          f"{formats[expected][0]}: "
                          f"{gapless.describe_change(recording, at, tracks[expected])}")
    print(f"{in_order} changes in order, then {formats[playing][0]} twice more: every track whole "
          f"from its first sample to its last, each next one on the following sample "
          f"(0 ms of silence)")


def wait_property(bus, interface, name, expected, timeout=3):
    """Waits until the property reads `expected` (as gdbus prints it)."""
    try:
        wait_until(lambda: bus.get(interface, name) == expected, timeout, f"{name} to be {expected}")
    except Failure:
        raise Failure(f"{name} is {bus.get(interface, name)}, expected {expected}") from None


def wait_change(monitor, what, predicate, timeout=3):
    """Waits for a PropertiesChanged signal whose changed properties satisfy `predicate`."""
    try:
        return wait_until(lambda: next((c for c in monitor.changes() if predicate(c)), None),
                          timeout, f"a PropertiesChanged signal: {what}")
    except Failure:
        raise Failure(f"no PropertiesChanged signal: {what}; signals: {monitor.changes()}") from None


def silence_by(case, bus, monitor, method, status):
    """Calls `method` on the bus; the sound stops and stays off, and the status becomes `status`,
    announced by a signal. The call goes through the bus and the event loop: wait for the silence,
    then hear it last."""
    pressed = case.recorder.count()
    bus.command(f"{PLAYER}.{method}")
    quiet = case.silence_from(pressed, 2, f"silence after {method}")
    case.assert_silent(quiet, case.later(quiet, 0.8), f"after {method}")
    wait_property(bus, PLAYER, "PlaybackStatus", f"<'{status}'>")
    wait_change(monitor, status, lambda c: f"'PlaybackStatus': <'{status}'>" in c)


def case_media_keys(case):
    """The desktop's player controls, called from outside through the session bus, run the
    window's commands: the sound follows, and the properties and their change signals say what
    plays."""
    # one.mp3 is long enough that only Next, not its end, can bring two.wav within seconds, and
    # two.wav that Previous can be heard in its middle.
    paths = [case.tone("one.mp3", 500, 8.0), case.tone("two.wav", 800, 8.0)]
    bus = case.start_session_bus()
    app = case.start()
    wait_until(bus.name_owned, 10, "svirac to take its name org.mpris.MediaPlayer2.svirac")
    identity = string_of(bus.get(ROOT, "Identity"))
    if identity != app.title:
        raise Failure(f"Identity is {identity!r}, expected the application title {app.title!r}")

    # With an empty playlist the transport buttons are disabled, and the keys do nothing: no
    # error box, no change of status, no signal. The program runs a call's command after it has
    # answered; a property read after the calls is answered after their commands.
    monitor = bus.monitor(case.desktop)
    keys = "PlayPause, Play and Next on an empty playlist"
    for method in ("PlayPause", "Play", "Next"):
        bus.command(f"{PLAYER}.{method}")
    status = bus.get(PLAYER, "PlaybackStatus")
    if status != "<'Stopped'>":
        raise Failure(f"PlaybackStatus is {status} after {keys}")
    for name in ("CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"):
        wait_property(bus, PLAYER, name, "<false>")
    if app.other_windows():
        raise Failure(f"a window opened after {keys}: {app.other_windows()}")

    for path in paths:
        app.add_file(path)
    for name in ("CanPlay", "CanPause", "CanGoNext"):
        wait_property(bus, PLAYER, name, "<true>")
    # The first signal is the one that the first file brought.
    first = wait_change(monitor, "CanPlay", lambda c: "'CanPlay': <true>" in c)
    if monitor.changes()[0] != first:
        raise Failure(f"signals after {keys}: {monitor.changes()}")

    listener = case.listen()
    bus.command(f"{PLAYER}.PlayPause")
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 5,
                    "one.mp3 after PlayPause")
    wait_property(bus, PLAYER, "PlaybackStatus", "<'Playing'>")
    trackid, title, length = metadata_of(bus.get(PLAYER, "Metadata"))
    if (trackid, title) != ("/svirac/track/0", "one.mp3") or abs(length - 8_000_000) > 50_000:
        raise Failure(f"Metadata gives track {trackid}, title {title}, length {length} us; "
                      f"expected /svirac/track/0, one.mp3, 8000000 us")
    wait_change(monitor, "Playing, one.mp3",
                lambda c: "'PlaybackStatus': <'Playing'>" in c and metadata_of(c)[1] == "one.mp3")

    silence_by(case, bus, monitor, "Pause", "Paused")
    position = int64_of(bus.get(PLAYER, "Position"))
    # 0.3 s of the sound server's clock, which a position that ran on would follow.
    case.wait_recorded(case.later(case.recorder.count(), 0.3))
    if not 0 < position < 8_000_000 or int64_of(bus.get(PLAYER, "Position")) != position:
        raise Failure(f"Position while paused is {position} us, then "
                      f"{int64_of(bus.get(PLAYER, 'Position'))} us")

    listener = case.listen()
    bus.command(f"{PLAYER}.Play")
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 3,
                    "one.mp3 again after Play")
    wait_property(bus, PLAYER, "PlaybackStatus", "<'Playing'>")
    # The position is what has been heard, so it may trail the sound by a few milliseconds.
    try:
        wait_until(lambda: int64_of(bus.get(PLAYER, "Position")) > position, 2,
                   "the position to move on")
    except Failure:
        raise Failure("the position did not move on after Play") from None

    listener = case.listen()
    bus.command(f"{PLAYER}.Next")
    heard = case.wait_heard(listener, lambda h: any(label == 1 for label, _, _ in h), 3,
                            "two.wav after Next")
    first = next(index for index, (label, _, _) in enumerate(heard) if label == 1)
    if heard[first][1] > 1.5 or any(label != 1 for label, _, _ in heard[first:]):
        raise Failure(f"expected two.wav at once after Next, and only two.wav; heard: "
                      f"{describe(heard, case.names)}")
    wait_change(monitor, "two.wav", lambda c: metadata_of(c)[:2] == ("/svirac/track/1", "two.wav"))

    # Previous as a desktop's media controls call it (playerctl asks CanGoPrevious first): from
    # the middle of two.wav, two.wav from its start; within its first 3 s, one.mp3.
    wait_property(bus, PLAYER, "CanGoPrevious", "<true>")
    playerctl(bus, "position", "5")
    wait_until(lambda: int64_of(bus.get(PLAYER, "Position")) >= 5_000_000, 3,
               "two.wav to play on from 5 s")
    listener = case.listen()
    playerctl(bus, "previous")
    wait_until(lambda: int64_of(bus.get(PLAYER, "Position")) < 2_000_000, 3,
               "two.wav to play from its start after Previous in its middle")
    trackid, title, _ = metadata_of(bus.get(PLAYER, "Metadata"))
    if (trackid, title) != ("/svirac/track/1", "two.wav"):
        raise Failure(f"after Previous in the middle of two.wav, {title} ({trackid}) is loaded")
    case.wait_recorded(case.later(case.recorder.count(), 0.5))
    heard = listener.heard()
    if any(label != 1 for label, _, _ in heard) or not heard:
        raise Failure(f"expected two.wav alone after Previous in its middle; heard: "
                      f"{describe(heard, case.names)}")

    # The second Previous must come within two.wav's first 3 s: a machine that held the case up
    # past 2.5 s gets one jump back to 1 s first.
    if int64_of(bus.get(PLAYER, "Position")) > 2_500_000:
        playerctl(bus, "position", "1")
        wait_until(lambda: int64_of(bus.get(PLAYER, "Position")) < 2_500_000, 3,
                   "two.wav to play on from 1 s")
    listener = case.listen()
    playerctl(bus, "previous")
    heard = case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 3,
                            "one.mp3 after Previous early in two.wav")
    first = next(index for index, (label, _, _) in enumerate(heard) if label == 0)
    if heard[first][1] > 1.5 or any(label != 0 for label, _, _ in heard[first:]):
        raise Failure(f"expected one.mp3 at once after Previous, and only one.mp3; heard: "
                      f"{describe(heard, case.names)}")
    wait_change(monitor, "one.mp3 again",
                lambda c: metadata_of(c)[:2] == ("/svirac/track/0", "one.mp3"))

    silence_by(case, bus, monitor, "Stop", "Stopped")


def playerctl(bus, *args):
    """Runs playerctl on svirac over the case's bus, as a desktop's media controls call it."""
    result = bus.run(["playerctl", "--player=svirac", *args])
    if result.returncode != 0 or result.stderr.strip():
        raise Failure(f"playerctl {' '.join(args)}: exit code {result.returncode}, "
                      f"{result.stderr.strip()}")


def case_media_keys_errors(case):
    """Bad calls get a D-Bus error and change nothing; a command that fails shows the window's
    error box, without keeping the caller waiting; Quit ends the program."""
    case.names.append("broken.mp3")
    case.frequencies.append(2600)  # never sounds: keeps the labels in step with the playlist
    broken = case.file("broken.mp3", audio.make_noise_file)
    good = case.tone("good.wav", 800, 3.0)
    bus = case.start_session_bus()
    app = case.start()
    wait_until(bus.name_owned, 10, "svirac to take its name org.mpris.MediaPlayer2.svirac")
    for path in (broken, good):
        app.add_file(path)

    bad_calls = [
        ("an unknown method", bus.call(f"{PLAYER}.Rewind")),
        ("Seek with a string", bus.send(f"{PLAYER}.Seek", "string:soon")),
        ("setting Volume", bus.call("org.freedesktop.DBus.Properties.Set", PLAYER, "Volume",
                                    "<0.5>")),
        ("an unknown property", bus.call("org.freedesktop.DBus.Properties.Get", PLAYER, "Lyrics")),
    ]
    for what, (code, out, error) in bad_calls:
        if code == 0 or "org.freedesktop.DBus.Error." not in error:
            raise Failure(f"{what}: expected a D-Bus error, got exit code {code}: {out} {error}")
    if app.process.poll() is not None:
        raise Failure(f"svirac ended after the bad calls (exit code {app.process.returncode})")
    wait_property(bus, PLAYER, "PlaybackStatus", "<'Stopped'>")

    listener = case.listen()
    bus.command(f"{PLAYER}.Play")  # the first track cannot be opened
    box = app.wait_for_box(6)
    if box["name"] != app.title:
        raise Failure(f"the error box is titled {box['name']!r}, expected {app.title!r}")
    # While the box is up the window's buttons cannot be pressed, nor can the keys; the call
    # still returns at once.
    called = time.monotonic()
    bus.command(f"{PLAYER}.Next")
    took = time.monotonic() - called
    if took > 2.0:
        raise Failure(f"Next took {took:.1f} s to return while the error box was up")
    # A property read is answered after the command of the call before it has run; a track that
    # the command started would sound within 0.5 s of recording after that.
    bus.get(PLAYER, "PlaybackStatus")
    case.wait_recorded(case.later(case.recorder.count(), 0.5))
    if listener.heard():
        raise Failure(f"sound while the error box was up: {describe(listener.heard(), case.names)}")
    wait_until(lambda: case.desktop.focused_window() == int(box["id"], 16), 3,
               "the error box to have the keyboard focus")
    case.desktop.key("Return")
    wait_until(lambda: not app.other_windows(), 3, "the error box to close after OK")

    listener = case.listen()
    bus.command(f"{PLAYER}.Next")
    case.wait_heard(listener, lambda h: any(label == 1 for label, _, _ in h), 5,
                    "good.wav after OK and Next")

    # A second svirac on the same bus hands over to the first (it raises its window) and ends.
    second = case.desktop.spawn([case.svirac_path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    try:
        code = second.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("a second svirac on the same bus did not end") from None
    if code != 0 or len(case.desktop.visible_windows()) != 1:
        raise Failure(f"a second svirac ended with exit code {code}, "
                      f"{len(case.desktop.visible_windows())} windows on screen")

    bus.command(f"{ROOT}.Quit")
    code = app.exit_code(3.0)
    if code != 0:
        raise Failure(f"after Quit svirac {'is still running' if code is None else f'ended with exit code {code}'}")


def case_no_session_bus(case):
    """Without a session bus the program plays as ever and says nothing."""
    path = case.tone("alone.wav", 500, 2.0)
    if any(name.startswith("DBUS_") for name in case.desktop.env):
        raise Failure("the desktop's environment names a session bus")
    app = case.start()
    app.add_file(path)
    listener = case.listen()
    app.click(app.PLAY)
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 5,
                    "the track after Play")
    app.click(app.EXIT)
    code = app.exit_code(3.0)
    if code != 0:
        raise Failure(f"svirac ended with exit code {code} after 'Izadji'")
    app.log.flush()
    with open(os.path.join(case.workdir, "svirac.log"), "rb") as log:
        said = log.read()
    if said:
        raise Failure(f"svirac wrote without a session bus: {said[:500]!r}")


CASES = {
    "gapless": case_gapless,
    "order": case_order,
    "repeat": case_repeat,
    "random": case_random,
    "pause_stop": case_pause_stop,
    "seek": case_seek,
    "hidpi_qt_scale": case_hidpi,
    "hidpi_screen_dpi": case_hidpi,
    "hidpi_small_screen": case_hidpi_small_screen,
    "bad_file": case_bad_file,
    "exit": case_exit,
    "person_pace": case_person_pace,
    "list": case_list,
    "media_keys": case_media_keys,
    "media_keys_errors": case_media_keys_errors,
    "no_session_bus": case_no_session_bus,
}
# The desktop each case needs, where it is not the plain one.
DESKTOPS = {
    "hidpi_qt_scale": {"scale": 2},
    "hidpi_screen_dpi": {"scale": 2, "scale_by_dpi": True},
    "hidpi_small_screen": {"scale": 2, "screen": (1280, 900)},
}


def main(cases=CASES, desktops=DESKTOPS):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--svirac", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gst-registry")
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    return run_case(args, cases[args.case], **desktops.get(args.case, {}))


def run_case(args, function, **desktop_options):
    """Runs `function`(case) on a fresh desktop within CASE_LIMIT seconds; prints PASS or FAIL
    and returns the exit status. On failure the case's folder keeps what it saw."""
    workdir = new_workdir(os.path.join(args.artifacts, args.case))

    def run():
        with Desktop(workdir, args.gst_registry, **desktop_options) as desktop:
            case = Case(desktop, workdir, args.svirac)
            try:
                function(case)
            except BaseException:
                if case.app:
                    case.app.screenshot("at-failure")
                audio.write_wav(os.path.join(workdir, "recording.wav"), case.recorder.samples())
                raise
            finally:
                case.close()
    return run_within(args.case, workdir, CASE_LIMIT, run)


def run_within(name, workdir, limit, run):
    """Runs a case (`run`) within `limit` seconds and says how it went; its folder is kept only
    when it failed. The exit code; Skipped goes on to the caller."""
    def out_of_time(*_):
        raise Failure(f"the case did not finish within {limit} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    signal.alarm(limit)
    try:
        run()
    except Skipped:
        signal.alarm(0)
        raise
    except Exception as failure:
        signal.alarm(0)
        if not isinstance(failure, Failure):
            traceback.print_exc()
        print(f"FAIL {name}: {failure}\nScreenshots, recording and logs: {workdir}")
        return 1
    signal.alarm(0)
    remove_tree(workdir)
    print(f"PASS {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
