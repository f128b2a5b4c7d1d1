#!/usr/bin/python3
"""Files on a slow or a stuck disk (slow_disk.py, a FUSE fixture), given to the real svirac on a
private X server, sound server and session bus. Throughout each case another process times the
window's answer to the window manager's ping and an MPRIS property read over the bus, each asked
every 50 ms (answers.py): every answer comes within ANSWER_S. The file plays once the disk lets
it (heard on the recording of the sound server's output), nothing given to the program is missing
from its list, and the program ends within EXIT_S of being asked.

Each case prints its figures (a line that starts with FIGURES) whether it passes or fails.

Usage: slow_disk_test.py --svirac PATH --artifacts DIR [--gst-registry FILE] CASE
On failure the case's folder under DIR keeps its screenshots, the recording and the logs (the
fixture's in slow-disk.log).
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse
import os
import struct
import subprocess
import threading
import time
import traceback
import urllib.parse

import audio
from answers import BusProbe, PingProbe
from desktop import Desktop, Failure, Skipped, Svirac, new_workdir, text_width, wait_until
from session_bus import OBJECT, PLAYER, SERVICE
from slow_disk import SlowDisk
from svirac_acceptance import Case, list_shows, plays, run_within

HERE = os.path.dirname(os.path.abspath(__file__))
# The exit code of a case that could not be judged here (ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# Every answer to the window manager and to the desktop's controls comes within this.
ANSWER_S = 0.2
# Asked to end, the program is gone within this.
EXIT_S = 1.0
# How long an ending is watched for, to tell how late it came.
EXIT_WATCHED_S = 5.0
# How long a hung disk stays away: a share that comes back.
SHARE_AWAY_S = 20.0
STAT_AWAY_S = 15.0
# A disk whose every read takes this long, and how soon a file on it is heard.
SLOW_READ_S = 3.0
SLOW_HEARD_S = 30.0
# Once the disk answers again, the file is heard within this.
HEARD_AFTER_BACK_S = 5.0
# Given a file, the program asks the disk for it within this.
ASKED_WITHIN_S = 15.0
# Silence this long after a tone is its end.
QUIET_S = 0.3
# A person's pause between two steps.
PACE_S = 1.0
# The add button's file dialog shows within this, wherever it was last.
DIALOG_SHOWN_S = 2.0
CASE_LIMIT = 150


class HeldWatch(threading.Thread):
    """Polls the fixture for the requests it holds: which of the program's threads waited on the
    disk, and for how long (the window's own thread, or another)."""

    def __init__(self, disk):
        super().__init__(daemon=True)
        self.disk = disk
        self.seen = {}  # (name, op, tid) -> entry, with the last time it was seen held
        self._done = threading.Event()

    def run(self):
        while not self._done.wait(0.1):
            try:
                status = self.disk.status()
            except Exception:  # the disk is closing
                return
            for entry in status["held"]:
                key = (entry["name"], entry["op"], entry["tid"])
                self.seen.setdefault(key, dict(entry))["last_s"] = status["now_s"]

    def stop(self):
        self._done.set()
        self.join(timeout=5)

    def describe(self, pid):
        """Who waited on the disk, and how long at most: the program's (`pid`) main thread, one
        of its other threads, or another process."""
        waits = {}
        for (name, op, tid), entry in self.seen.items():
            who = ("main thread" if tid == pid else "a worker") if entry["pid"] == pid \
                else "another process"
            label = f"{op} of {name} by {who}"
            waits[label] = max(waits.get(label, 0.0), entry["last_s"] - entry["since_s"])
        return ", ".join(f"{label} ~{waited:.1f} s" for label, waited in sorted(waits.items())) \
            or "none held"


class BoxWatch(threading.Thread):
    """Presses Enter on each message box the program opens, as a person who reads it and goes on;
    counts them."""

    def __init__(self, app):
        super().__init__(daemon=True)
        self.app = app
        self.boxes = {}  # id -> seconds after the start when first seen
        self.started = time.monotonic()
        self._done = threading.Event()

    def run(self):
        while not self._done.wait(0.5):
            try:
                for box in self.app.other_windows():
                    self.boxes.setdefault(box["id"], time.monotonic() - self.started)
                    self.app.desktop.x("xdotool", "key", "--window", box["id"], "Return",
                                       check=False)
            except Failure:
                continue

    def stop(self):
        self._done.set()
        self.join(timeout=15)

    def describe(self):
        if not self.boxes:
            return "none"
        return f"{len(self.boxes)}, the first {min(self.boxes.values()):.1f} s after the start"


class DiskCase:
    """A case on the slow disk: the program started on files of the disk, the answers timed from
    its window's first showing, and the findings gathered; a failed check is noted and the case
    goes on, so that every figure is taken."""

    def __init__(self, case, disk, source):
        self.case = case
        self.desktop = case.desktop
        self.disk = disk
        self.source = source
        self.app = None
        self.files = []
        self.figures = {}
        self.problems = []
        self.started = self.back_at = None
        self.pings = self.reads = self.boxes = None
        self.held = HeldWatch(disk)
        self.held.start()

    # --- files -----------------------------------------------------------------------------

    def put(self, name, frequency, seconds):
        """A tone file on the disk (`name` may lead with a folder); its path as the program sees
        it, on the mount."""
        path = os.path.join(self.source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        audio.make_tone(path, frequency, seconds)
        self.files.append(name)
        self.case.names.append(os.path.basename(name))
        self.case.frequencies.append(frequency)
        return self.disk.path(name)

    # --- the program -----------------------------------------------------------------------

    def start(self, arguments, press_boxes=True):
        """Starts svirac with `arguments`; once its window shows and it is on the bus, its
        answers are timed. Message boxes are answered with Enter unless `press_boxes` is False
        (where the case itself uses the file dialog)."""
        # GStreamer's plugin registry built once beforehand (a fresh one takes about a second
        # to scan on the program's main thread): a cost of the machine, not of the disk.
        subprocess.run(["gst-inspect-1.0", "playbin"], env=self.desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        self.started = time.monotonic()
        self.app = self.case.app = Svirac(self.desktop, self.case.svirac_path, self.case.workdir,
                                          arguments)
        self.figure("window shown", f"{time.monotonic() - self.started:.1f} s after the start")
        self.pings = PingProbe(self.desktop.env["DISPLAY"], int(self.app.window["id"], 16))
        self.pings.start()
        try:
            wait_until(self.case.bus.name_owned, 10, f"svirac to take {SERVICE} on the bus",
                       interval=0.1)
        except Failure as failure:
            self.problem(str(failure))
        self.reads = BusProbe(self.case.bus.address)
        self.reads.start()
        if press_boxes:
            self.boxes = BoxWatch(self.app)
            self.boxes.start()
        return self.app

    def figure(self, name, text):
        self.figures[name] = text

    def problem(self, text):
        self.problems.append(text)

    # --- the disk --------------------------------------------------------------------------

    def wait_held(self, name, timeout=ASKED_WITHIN_S):
        """Waits until the program waits on the disk for `name`; returns when that began."""
        held = wait_until(lambda: self.disk.held(name), timeout,
                          f"svirac to ask the disk for {name}", interval=0.05)
        asked = time.monotonic()
        self.figure(f"{name} asked for", f"{asked - self.started:.1f} s after the start")
        return asked - (self.disk.status()["now_s"] - held[0]["since_s"])

    def away(self, seconds, since):
        """The disk stays away until `seconds` after `since`: a step of the case."""
        time.sleep(max(0.0, since + seconds - time.monotonic()))

    def back(self, *names):
        """The disk answers again; a listener from this moment on."""
        listener = self.case.listen()
        for name in names:
            self.disk.release(name)
        self.back_at = time.monotonic()
        return listener

    # --- what is heard and shown -----------------------------------------------------------

    def heard(self, listener, labels, timeout, what, figure):
        """Waits up to `timeout` s for one of the tones `labels`; notes when it came, in seconds
        after the listener's start, or a problem. Returns the runs heard."""
        def came(runs):
            return any(label in labels for label, _, _ in runs)
        try:
            runs = self.case.wait_heard(listener, came, timeout, what)
        except Failure as failure:
            self.figure(figure, f"not heard within {timeout:.0f} s")
            self.problem(str(failure))
            return listener.heard()
        onset = next(start for label, start, _ in runs if label in labels)
        self.figure(figure, f"heard {onset:.2f} s after")
        return runs

    def end_heard(self, listener, label, timeout, what):
        """Waits until the tone `label` has been heard and has stopped (silence or another sound
        for QUIET_S after it); its end in seconds after the listener's start, or None."""
        def ended(runs):
            listened = len(listener.labels) * audio.WINDOW
            return any(heard == label and listened - end > QUIET_S for heard, _, end in runs)
        try:
            runs = self.case.wait_heard(listener, ended, timeout, what)
        except Failure as failure:
            self.problem(str(failure))
            return None
        return next(end for heard, _, end in runs if heard == label)

    def expect_list(self, names, ordered=True):
        """The list shows one line for each of `names` (in that order, or in any)."""
        try:
            # A message box over the list goes first (BoxWatch presses Enter on it).
            wait_until(lambda: not self.app.other_windows(), 5, "no message box over the list",
                       interval=0.2)
            self.app.settled()
            if ordered:
                list_shows(self.case, names)
            else:
                self.expect_lines_in_any_order(names)
            self.figure("list", f"all {len(names)} lines")
        except Failure as failure:
            self.figure("list", "incomplete")
            self.problem(f"the list: {failure}")

    def expect_lines_in_any_order(self, names, timeout=10):
        expected = sorted(text_width(name) for name in names)
        widths = []

        def all_listed():
            nonlocal widths
            widths = sorted(right - left + 1 for left, right in self.app.list_lines("list"))
            return len(widths) == len(expected) and all(
                abs(w - e) <= max(4, e // 10) for w, e in zip(widths, expected))
        try:
            wait_until(all_listed, timeout, f"the list to show {names}", interval=0.5)
        except Failure:
            raise Failure(f"line widths {widths}, expected {expected} for {names}") from None

    # --- answers and the end ---------------------------------------------------------------

    def stop_timing(self):
        """Ends the timing of the answers; notes the longest of each and any over ANSWER_S."""
        if self.boxes:
            self.boxes.stop()
            self.figure("boxes", self.boxes.describe())
        for probe, what in ((self.pings, "window"), (self.reads, "bus")):
            if probe is None:
                continue
            probe.stop()
            longest = probe.longest
            spells = probe.spells(ANSWER_S)
            text = f"{longest * 1000:.0f} ms"
            if spells:
                at, waited = max(spells, key=lambda spell: spell[1])
                text += (f" (from {at - self.started:.1f} s after the start; "
                         f"{len(spells)} waits over {ANSWER_S * 1000:.0f} ms)")
                asked_of = "a ping to the window" if probe is self.pings else "a property read"
                self.problem(f"{asked_of} waited {waited:.2f} s for its answer (asked "
                             f"{at - self.started:.1f} s after the start)")
            if probe.failed:
                text += f"; then {probe.failed}"
                self.problem(f"the {what} probe: {probe.failed}")
            self.figure(f"longest {what} answer", text)
        self.pings = self.reads = self.boxes = None

    def gone(self):
        """Whether the program has ended, as far as anyone outside can tell: reaped, or its main
        thread ended with its window and its bus name gone (a thread still in the kernel, on a
        request the disk holds, keeps the process until the disk answers)."""
        process = self.app.process
        if process.poll() is not None:
            return True
        if thread_state(process.pid) not in ("Z", "X", None):
            return False
        mapped = "IsViewable" in self.desktop.x("xwininfo", "-id", self.app.window["id"],
                                                check=False)
        return not mapped and not self.case.bus.name_owned()

    def end(self, how, asked, release_if_late=()):
        """Notes how soon the program ended after it was asked (`how`, at `asked`). If it has not
        ended EXIT_WATCHED_S later, the disk lets `release_if_late` go, and how long the program
        took after that is noted too."""
        try:
            wait_until(self.gone, EXIT_WATCHED_S, "svirac to end", interval=0.02)
            took = time.monotonic() - asked
            self.figure("ended", f"{took:.2f} s after {how}")
            if took > EXIT_S:
                self.problem(f"svirac ended {took:.2f} s after {how}, not within {EXIT_S} s")
        except Failure:
            self.problem(f"svirac had not ended {EXIT_WATCHED_S:.0f} s after {how}")
            for name in release_if_late:
                self.disk.release(name)
            released = time.monotonic()
            try:
                wait_until(self.gone, 10, "svirac to end", interval=0.02)
                self.figure("ended", f"not within {EXIT_WATCHED_S:.0f} s of {how}; "
                            f"{time.monotonic() - released:.2f} s after the disk came back")
            except Failure:
                self.figure("ended", f"not within {EXIT_WATCHED_S:.0f} s of {how}, nor 10 s "
                            f"after the disk came back")
                return
        code = self.app.exit_code(10)
        if code is None:
            self.figure("reaped", "not within 10 s of its main thread's end")
            self.problem("svirac's process was not reaped within 10 s of its main thread's end")
        elif code != 0:
            self.problem(f"svirac ended with exit code {code}")

    def end_by_close_request(self):
        """The person closes the window (the window manager's close request)."""
        self.stop_timing()
        asked = time.monotonic()
        self.desktop.close_request(self.app.window["id"])
        self.end("the close request", asked)

    def judge(self):
        if self.problems:
            raise Failure("; ".join(self.problems))

    def close(self):
        self.held.stop()
        if self.app:
            self.figure("requests the disk held", self.held.describe(self.app.process.pid))
        try:
            asked = self.disk.status()["asked"]
        except Exception as error:  # the disk is gone: its figures with it
            asked = {}
            self.figure("the disk", f"no status ({error})")
        for name in self.files:
            counts = asked.get(name, {})
            self.figure(f"asked of {name}", f"{counts.get('stats', 0)} stats, "
                        f"{counts.get('reads', 0)} reads of {counts.get('read_bytes', 0)} bytes"
                        + (f", {counts['failed_reads']} failed" if "failed_reads" in counts
                           else ""))
        for probe in (self.pings, self.reads, self.boxes):
            if probe:
                probe.stop()


def thread_state(pid):
    """The state letter of a process's main thread (R, S, D, Z...), None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rpartition(")")[2].split()[0]
    except OSError:
        return None


def wav_data_offset(path):
    """Where the samples of a WAV file begin (after its RIFF chunks up to "data")."""
    with open(path, "rb") as wav:
        header = wav.read(4096)
    at = 12
    while at + 8 <= len(header):
        chunk, size = header[at:at + 4], struct.unpack("<I", header[at + 4:at + 8])[0]
        if chunk == b"data":
            return at + 8
        at += 8 + size + (size & 1)
    raise Failure(f"no data chunk in {path}")


# --- the cases -----------------------------------------------------------------------------

def case_hung_read(dc):
    """A file whose reads hang until the share comes back, 20 s later: the window and the bus
    answer throughout, and the file plays once the share is back."""
    path = dc.put("away.mp3", 600, 4.0)
    dc.disk.hang("away.mp3")
    dc.start([path])
    asked = dc.wait_held("away.mp3")
    dc.away(SHARE_AWAY_S, since=asked)
    back = dc.back("away.mp3")
    dc.heard(back, {0}, HEARD_AFTER_BACK_S, "away.mp3 once the share is back",
             "away.mp3 after the share came back")
    dc.expect_list(["away.mp3"])
    dc.end_by_close_request()


def case_slow_read(dc):
    """A file on a disk whose every read takes 3 s: it plays within 30 s, and the window and the
    bus answer meanwhile."""
    path = dc.put("slow.mp3", 600, 4.0)
    dc.disk.delay("slow.mp3", SLOW_READ_S)
    listener = dc.case.listen()
    dc.start([path])
    dc.heard(listener, {0}, SLOW_HEARD_S, f"slow.mp3 from the {SLOW_READ_S:.0f} s disk",
             "slow.mp3 after the start")
    dc.expect_list(["slow.mp3"])
    dc.end_by_close_request()


def case_next_on_hung(dc):
    """A short track, then one whose reads hang (it is opened ahead while the first plays) until
    the share comes back 20 s later: the first is heard whole, the window and the bus answer
    throughout, and the second plays once the share is back."""
    first = dc.put("first.wav", 500, 2.0)
    second = dc.put("second.mp3", 900, 4.0)
    dc.disk.hang("second.mp3")
    listener = dc.case.listen()
    dc.start([first, second])
    dc.heard(listener, {0}, 8, "first.wav after the start", "first.wav after the start")
    asked = dc.wait_held("second.mp3")
    dc.away(SHARE_AWAY_S, since=asked)
    back = dc.back("second.mp3")
    dc.heard(back, {1}, HEARD_AFTER_BACK_S, "second.mp3 once the share is back",
             "second.mp3 after the share came back")
    dc.expect_list(["first.wav", "second.mp3"])
    dc.end_by_close_request()


def case_next_on_slow(dc):
    """A short track, then one on a disk whose every read takes 3 s: the second plays within 30 s
    of the first's end, and the window and the bus answer throughout."""
    first = dc.put("first.wav", 500, 2.0)
    second = dc.put("second.mp3", 900, 4.0)
    dc.disk.delay("second.mp3", SLOW_READ_S)
    listener = dc.case.listen()
    dc.start([first, second])
    dc.heard(listener, {0}, 8, "first.wav after the start", "first.wav after the start")
    end = dc.end_heard(listener, 0, 8, "first.wav to end")
    if end is not None:
        after_first = dc.case.listen()
        after_first.start = listener.start + int(end * audio.RECORD_RATE)
        dc.heard(after_first, {1}, SLOW_HEARD_S, "second.mp3 after first.wav",
                 "second.mp3 after the end of first.wav")
    dc.expect_list(["first.wav", "second.mp3"])
    dc.end_by_close_request()


def case_outside_stat_hang(dc):
    """Files given from outside while the program plays nothing, each named on a disk where
    every stat of them hangs until it comes back 15 s later: one by the desktop's OpenUri over
    the bus, one by a second start, one dropped on the window. The window and the bus answer
    throughout; once the disk is back all three are in the list and one of them plays."""
    # A folder each: the kernel looks up one name at a time in a folder of this disk, so a stat
    # held there would hold the others too.
    names = ["uri/by_open_uri.mp3", "start/by_second_start.mp3",
             "drop/dropped_on_the_window.mp3"]
    paths = [dc.put(name, frequency, 3.0) for name, frequency in zip(names, (600, 900, 1200))]
    for name in names:
        dc.disk.hang_stat(name)
    app = dc.start([])
    doors = {}
    bus = dc.case.bus
    doors["OpenUri"] = dc.desktop.spawn(
        ["gdbus", "call", "--address", bus.address, "--dest", SERVICE, "--object-path", OBJECT,
         "--method", f"{PLAYER}.OpenUri", "file://" + urllib.parse.quote(paths[0])],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    asked = dc.wait_held(names[0])
    time.sleep(PACE_S)
    doors["the second start"] = dc.desktop.spawn(
        [dc.case.svirac_path, paths[1]], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(PACE_S)
    x, y = app.on_screen(120, 150)  # over the list
    doors["the drop"] = dc.desktop.spawn(
        ["/usr/bin/python3", os.path.join(HERE, "xdnd_source.py"), app.window["id"], str(x),
         str(y), "file://" + urllib.parse.quote(paths[2])],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    dc.away(STAT_AWAY_S, since=asked)
    back = dc.back(*names)
    dc.heard(back, {0, 1, 2}, HEARD_AFTER_BACK_S, "a file given from outside once the disk is "
             "back", "first sound after the disk came back")
    for door, process in doors.items():
        try:
            code = process.wait(timeout=max(0.1, dc.back_at + 20 - time.monotonic()))
            said = process.stderr.read().decode(errors="replace").strip() if process.stderr \
                else ""
            dc.figure(door, f"ended with {code}, {time.monotonic() - dc.back_at:.1f} s after the "
                      f"disk came back" + (f" ({said})" if said else ""))
        except subprocess.TimeoutExpired:
            dc.figure(door, "still waiting 20 s after the disk came back")
    dc.expect_list(dc.case.names, ordered=False)
    dc.end_by_close_request()


def open_dialog(dc, what, clicked_then=None):
    """The add button pressed (and `clicked_then` called): waits for the file dialog and its
    keyboard focus (for as long as the disk may be away, so that the case goes on); notes how soon
    it showed, and a problem past DIALOG_SHOWN_S."""
    app = dc.app
    clicked = time.monotonic()
    app.click(app.ADD)
    if clicked_then:
        clicked_then()
    try:
        dialog = wait_until(app.other_windows, STAT_AWAY_S + 10,
                            f"the file dialog to open ({what})", interval=0.05)[0]
        shown = time.monotonic() - clicked
        wait_until(lambda: dc.desktop.focused_window() == int(dialog["id"], 16), 5,
                   f"the file dialog to take the keyboard focus ({what})")
    except Failure as failure:
        dc.problem(str(failure))
        return
    dc.figure(f"dialog {what}", f"shown {shown:.2f} s after the click")
    if shown > DIALOG_SHOWN_S:
        dc.problem(f"the file dialog ({what}) showed {shown:.1f} s after the click, not within "
                   f"{DIALOG_SHOWN_S:.0f} s")


def dialog_keys(dc, *keys, text=None):
    """In the file dialog: the name field's text replaced with `text` (if any), then `keys`."""
    if text is not None:
        dc.desktop.key("ctrl+a")
        dc.desktop.type_text(text)
    dc.desktop.key(*keys)


def dialog_closed(dc, what):
    """Waits for the file dialog to close; a problem if it stays."""
    try:
        wait_until(lambda: not dc.app.other_windows(), 5, f"the file dialog to close ({what})")
    except Failure as failure:
        dc.app.screenshot("dialog-still-open")
        dc.problem(str(failure))


def case_dialog_on_hung(dc):
    """A file added through the dialog from a folder of a share (gone to in the dialog, so that
    Qt remembers the folder as well), then the share stops answering for 15 s: the dialog opens
    at once, twice, and the window and the bus answer throughout; once the share is back the
    dialog reopens at that file, and Enter adds it again."""
    dc.put("music/song.mp3", 600, 2.0)
    app = dc.start([], press_boxes=False)
    open_dialog(dc, "for the first add")
    dialog_keys(dc, "Return", text=dc.disk.path("music") + "/")
    app.settled()
    time.sleep(PACE_S)
    dialog_keys(dc, "Return", text="song.mp3")
    dialog_closed(dc, "after the first add")
    app.settled()
    time.sleep(PACE_S)
    dc.disk.hang_stat("music")
    comeback = []

    def share_back_later():
        # The share comes back STAT_AWAY_S after it was first asked, whatever the window does.
        asked = dc.wait_held("music")
        comeback.append(threading.Timer(max(0.0, asked + STAT_AWAY_S - time.monotonic()),
                                        dc.back, ["music"]))
        comeback[0].start()
    for attempt in ("first", "second"):
        open_dialog(dc, f"{attempt} while the share is away",
                    clicked_then=share_back_later if not comeback else None)
        time.sleep(PACE_S)
        dialog_keys(dc, "Escape")
        dialog_closed(dc, f"{attempt} while the share is away")
        time.sleep(PACE_S)
    comeback[0].join()
    time.sleep(PACE_S)
    open_dialog(dc, "once the share is back")
    dialog_keys(dc, "Return")
    dialog_closed(dc, "once the share is back")
    dc.expect_list(["song.mp3", "song.mp3"])
    dc.end_by_close_request()


# The cut file: ten seconds of tone of which the first five can be read.
CUT_S, READABLE_S = 10.0, 5.0


def case_eio_halfway(dc):
    """A track whose reads fail with EIO past its fifth second, then another: what could be read
    is heard (within half a second) before the next track starts."""
    cut = dc.put("cut.wav", 500, CUT_S)
    after = dc.put("after.wav", 900, 2.0)
    source = os.path.join(dc.source, "cut.wav")
    bytes_per_second = 44100 * 2 * 2
    dc.disk.fail_past("cut.wav", wav_data_offset(source) + int(READABLE_S * bytes_per_second))
    listener = dc.case.listen()
    dc.start([cut, after])
    runs = dc.heard(listener, {1}, CUT_S + 10, "after.wav after the cut one",
                    "after.wav after the start")
    cut_runs = [(start, end) for label, start, end in plays(runs, CUT_S) if label == 0]
    heard = cut_runs[0][1] - cut_runs[0][0] if cut_runs else 0.0
    dc.figure("heard of cut.wav", f"{heard:.2f} s of the {READABLE_S:.1f} s readable "
              f"({audio.describe(runs, dc.case.names)})")
    if heard < READABLE_S - 0.5:
        dc.problem(f"{heard:.2f} s of cut.wav heard, of the {READABLE_S:.1f} s that could be read")
    dc.expect_list(["cut.wav", "after.wav"])
    dc.end_by_close_request()


def case_exit_while_hung(dc):
    """Exit pressed while the program waits on a disk that does not answer: it ends within 1 s."""
    path = dc.put("away.mp3", 600, 4.0)
    dc.disk.hang("away.mp3")
    app = dc.start([path])
    dc.wait_held("away.mp3")
    time.sleep(2 * PACE_S)
    dc.stop_timing()
    asked = time.monotonic()
    app.click(app.EXIT)
    dc.end("'Izadji'", asked, release_if_late=["away.mp3"])


def case_plain(dc):
    """The same disk answering at once: the harness's own baseline."""
    first = dc.put("first.wav", 500, 2.0)
    second = dc.put("second.mp3", 900, 2.0)
    listener = dc.case.listen()
    dc.start([first, second])
    dc.heard(listener, {1}, 8, "second.mp3 after the start", "second.mp3 after the start")
    dc.expect_list(["first.wav", "second.mp3"])
    dc.end_by_close_request()


CASES = {
    "plain": case_plain,
    "hung_read": case_hung_read,
    "slow_read": case_slow_read,
    "next_on_hung": case_next_on_hung,
    "next_on_slow": case_next_on_slow,
    "outside_stat_hang": case_outside_stat_hang,
    "eio_halfway": case_eio_halfway,
    "exit_while_hung": case_exit_while_hung,
    "dialog_on_hung": case_dialog_on_hung,
}


def main():
    global ANSWER_S
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--svirac", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gst-registry")
    parser.add_argument("--answer-ms", type=float, default=ANSWER_S * 1000,
                        help="the longest a window or bus answer may take")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    ANSWER_S = args.answer_ms / 1000
    workdir = new_workdir(os.path.join(args.artifacts, f"slow_disk_{args.case}"))
    took = time.monotonic()

    def run():
        source = os.path.join(workdir, "disk")
        os.makedirs(source)
        with Desktop(workdir, args.gst_registry) as desktop:
            case = Case(desktop, workdir, args.svirac)
            case.start_session_bus()
            disk = dc = None
            try:
                disk = SlowDisk(source, os.path.join(workdir, "mnt"),
                                os.path.join(workdir, "slow-disk.log")).__enter__()
                dc = DiskCase(case, disk, source)
                CASES[args.case](dc)
                dc.judge()
            except BaseException:
                if case.app:
                    case.app.screenshot("at-failure")
                audio.write_wav(os.path.join(workdir, "recording.wav"), case.recorder.samples())
                raise
            finally:
                try:
                    if dc:
                        dc.close()
                        print(f"FIGURES {args.case}: " + "; ".join(
                            f"{name}: {text}" for name, text in dc.figures.items()) +
                            f"; case took {time.monotonic() - took:.0f} s", flush=True)
                    # The disk first: a process held in it cannot end before it answers.
                    if disk:
                        disk.close()
                finally:
                    case.close()
    try:
        return run_within(args.case, workdir, CASE_LIMIT, run)
    except Skipped as skipped:
        print(f"SKIP {args.case}: {skipped}")
        return SKIPPED


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:
        traceback.print_exc()
        sys.exit(1)
