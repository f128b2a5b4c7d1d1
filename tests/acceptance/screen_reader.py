"""A desktop as a blind user has it: an X server with a window manager (openbox), a private D-Bus
session bus that starts the accessibility bus, and, where asked, the Orca screen reader speaking
through a private, silent speech-dispatcher. What Orca says is read from the
speech-dispatcher's log of the texts it was given. All of it is a session of its own, beside
whatever the user runs: a screen reader that the user already has keeps running, untouched."""

import os
import re
import threading
import time

from gi.repository import Gio, GLib

from desktop import Desktop, Failure, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = "org.mpris.MediaPlayer2.svirac"

# Orca's settings here: its defaults, as a user has them.
ORCA_SETTINGS = """{
  "general": {},
  "keybindings": {}, "pronunciations": {},
  "profiles": {"default": {"profile": ["Default", "default"]}}
}
"""

# speech-dispatcher with a silent output (a generic module whose synthesizer is `true`: each text
# ends at once, and a cancel, which Orca sends before every key it echoes, is carried out at once;
# the dummy module plays its own message to the end first, for some 30 s), and a log of every
# text it is given. (Orca's own debug log names every spoken line too, but writing it takes Orca
# so long on a loaded machine that it falls many seconds behind the keyboard; and a line that Orca
# cuts short with the next one would be missing from what an output module is handed.)
SPEECHD_CONFIG = """AddModule "silent" "sd_generic" "silent.conf"
DefaultModule silent
LogLevel 5
"""
SILENT_MODULE = """GenericExecuteSynth "true"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "male1" "silent"
DefaultVoice "silent"
"""
# How the log shows a text to speak, given as SSML.
SPOKEN_TEXT = re.compile(r"DATA:\|<speak>(.*)</speak>\s*$")


class ScreenReaderDesktop(Desktop):
    """Xvfb, PulseAudio, a session bus with the accessibility bus on demand, and openbox."""

    def _start_display(self):
        super()._start_display()
        self._start_session_bus()
        self._start_window_manager()

    def _start_window_manager(self):
        log = open(os.path.join(self.workdir, "openbox.log"), "wb")
        wm = self.spawn(["openbox", "--sm-disable"], stdout=log, stderr=log)

        def running():
            if wm.poll() is not None:
                raise Failure("openbox ended at start (see openbox.log)")
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root", check=False)
        wait_until(running, 10, "openbox to manage the screen", interval=0.1)

    def active_window(self):
        """The window that the window manager calls active (_NET_ACTIVE_WINDOW), or 0."""
        out = self.x("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
        found = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(found[1], 16) if found else 0

    def start_orca(self):
        """Orca with its speech log; returns its log."""
        return OrcaLog(self)


class OrcaLog:
    """Orca, speaking through a private speech-dispatcher; the lines it speaks."""

    def __init__(self, desktop):
        self.desktop = desktop
        prefs = os.path.join(desktop.workdir, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as out:
            out.write(ORCA_SETTINGS)
        speechd_dir = os.path.join(desktop.runtime, "speechd")
        os.makedirs(os.path.join(speechd_dir, "modules"), exist_ok=True)
        with open(os.path.join(speechd_dir, "speechd.conf"), "w") as out:
            out.write(SPEECHD_CONFIG)
        with open(os.path.join(speechd_dir, "modules", "silent.conf"), "w") as out:
            out.write(SILENT_MODULE)
        socket = os.path.join(desktop.runtime, "speechd.sock")
        # Once started, speech-dispatcher logs to this file in its log folder.
        self.path = os.path.join(desktop.workdir, "speech-dispatcher.log")
        log = open(os.path.join(desktop.workdir, "speech-dispatcher.out"), "wb")
        desktop.spawn(["speech-dispatcher", "--run-single", "-C", speechd_dir,
                       "-c", "unix_socket", "-S", socket, "-t", "0", "-L", desktop.workdir],
                      stdout=log, stderr=log)
        wait_until(lambda: os.path.exists(socket), 10, "speech-dispatcher to listen")
        # Orca refuses to start while the user runs another Orca anywhere (it asks pgrep for any
        # process of the user's named orca): a pgrep of this session's own answers for it.
        tools = os.path.join(desktop.runtime, "bin")
        os.makedirs(tools, exist_ok=True)
        os.symlink(os.path.join(HERE, "session_pgrep.py"), os.path.join(tools, "pgrep"))
        env = dict(desktop.env, SPEECHD_ADDRESS="unix_socket:" + socket,
                   PATH=tools + os.pathsep + desktop.env.get("PATH", os.defpath))
        self.log_path = os.path.join(desktop.workdir, "orca.log")
        log = open(self.log_path, "wb")
        self.process = desktop.spawn(["/usr/bin/orca", "-u", prefs], env=env, stdout=log,
                                     stderr=log)
        wait_until(self._ready, 30, "Orca to say that it is on", interval=0.2)

    def _ready(self):
        if self.process.poll() is not None:
            raise Failure(f"Orca ended at start with exit code {self.process.returncode} "
                          f"(see orca.log)")
        return "Screen reader on." in self.spoken()

    def spoken(self):
        """Every line Orca has spoken so far."""
        if not os.path.exists(self.path):
            return []
        with open(self.path, errors="replace") as log:
            texts = [m[1] for line in log if (m := SPOKEN_TEXT.search(line))]
        return [re.sub(r"<[^>]*>", "", text).strip() for text in texts]

    def mark(self):
        """A mark to read what is spoken from now on."""
        return len(self.spoken())

    def since(self, mark):
        return self.spoken()[mark:]

    def wait_said(self, mark, pattern, timeout, what):
        """Waits until what was spoken after `mark`, its lines joined by spaces, matches
        `pattern`; returns the match."""
        try:
            return wait_until(lambda: re.search(pattern, " ".join(self.since(mark))),
                              timeout, what, interval=0.1)[0]
        except Failure:
            raise Failure(f"Orca did not say {what}; it said {self.since(mark)}") from None


class AnswerWatch:
    """Times svirac's answers while a case runs, as Orca meets them: a property read over the
    session bus (answered by svirac's main thread, which answers Orca too) every PERIOD s. Beside
    each: how long the bus itself took to answer just before, and how long the machine kept
    svirac's main thread and the watch waiting for a processor meanwhile (their run-queue wait,
    from /proc). Orca's log is read as it grows, for the moments it marked a program as hung.

    An answer later than Orca waits (800 ms) while the bus answered at once is svirac's own
    stall when, less what the machine kept svirac and the watch waiting, it is still that late;
    otherwise the machine was starved."""

    PERIOD = 0.2
    ORCA_WAITS = 0.8
    # A bus, a timer or a wait for a processor this late is a starved machine.
    STARVED = 0.3
    CALL_TIMEOUT_MS = 5000
    # What Orca logs for each question it skips while a program that let one go unanswered
    # (800 ms) has not answered AT-SPI's ping since: Orca marked it as hung.
    HUNG = "The process appears to be hung"

    def __init__(self, desktop, orca_log):
        self.address = desktop.env["DBUS_SESSION_BUS_ADDRESS"]
        self.orca_log = orca_log
        self.samples = []  # (at, answer, bus, timer late, svirac waited, watch waited), seconds
        self.hung_at = []  # when Orca's log first showed a hung mark, each time
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=10)

    @staticmethod
    def _waited(tid, pid=None):
        """The thread's time waiting for a processor so far (s); 0 where it cannot be read."""
        try:
            with open(f"/proc/{pid or tid}/task/{tid}/schedstat") as stat:
                return int(stat.read().split()[1]) / 1e9
        except (OSError, IndexError, ValueError):
            return 0.0

    def _call(self, bus, destination, path, interface, method, args):
        return bus.call_sync(destination, path, interface, method, args, None,
                             Gio.DBusCallFlags.NO_AUTO_START, self.CALL_TIMEOUT_MS, None)

    def _run(self):
        bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        me = threading.get_native_id()
        svirac = None
        log_read = 0
        due = time.monotonic()
        while True:
            # Planned once the sample before is taken: a call that took long is timed as that
            # call, not as the timer firing late.
            due = max(due + self.PERIOD, time.monotonic())
            if self._stop.wait(max(0.0, due - time.monotonic())):
                break
            late = time.monotonic() - due
            log_read = self._read_orca_log(log_read)
            started = time.monotonic()
            try:
                self._call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetId", None)
                asked = time.monotonic()
                if svirac is None:
                    svirac = self._call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                        GLib.Variant("(s)", (SERVICE,))).unpack()[0]
                    continue
                before = self._waited(svirac), self._waited(me, os.getpid())
                try:
                    self._call(bus, SERVICE, "/org/mpris/MediaPlayer2",
                               "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.mpris.MediaPlayer2.Player",
                                                     "PlaybackStatus")))
                except GLib.Error as error:
                    # No answer within the call's timeout is an answer that late.
                    if not (error.matches(Gio.dbus_error_quark(), Gio.DBusError.NO_REPLY) or
                            error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT)):
                        raise
                answered = time.monotonic()
                after = self._waited(svirac), self._waited(me, os.getpid())
            except GLib.Error:
                continue  # not on the bus yet, or gone
            self.samples.append((asked, answered - asked, asked - started, late,
                                 after[0] - before[0], after[1] - before[1]))
        bus.close_sync(None)

    def _read_orca_log(self, offset):
        try:
            with open(self.orca_log, "rb") as log:
                log.seek(offset)
                text = log.read()
        except OSError:
            return offset
        if self.HUNG.encode() in text:
            self.hung_at.append(time.monotonic())
        return offset + len(text)

    def stalls(self):
        """The answers in which svirac itself stalled for longer than Orca waits."""
        return [s for s in self.samples if s[1] > self.ORCA_WAITS and s[2] < self.STARVED and
                s[1] - s[4] - s[5] > self.ORCA_WAITS]

    def starved_near(self, at, before=3.0, after=1.0):
        """Samples around `at` that show the machine starved: a late answer that was not
        svirac's stall, a slow bus, a late timer, or a long wait for a processor."""
        stalls = self.stalls()
        return [s for s in self.samples if at - before <= s[0] <= at + after and s not in stalls
                and (s[1] > self.ORCA_WAITS or max(s[2:]) > self.STARVED)]

    @staticmethod
    def describe(sample):
        at, answer, bus, late, svirac_waited, watch_waited = sample
        return (f"svirac answered in {answer * 1000:.0f} ms (the bus in {bus * 1000:.0f} ms, the "
                f"watch's timer {late * 1000:.0f} ms late; the machine kept svirac waiting "
                f"{svirac_waited * 1000:.0f} ms, the watch {watch_waited * 1000:.0f} ms)")

    def summary(self):
        if not self.samples:
            return "no answer of svirac's was timed"
        slowest = max(self.samples, key=lambda s: s[1])
        return f"{len(self.samples)} answers timed; the slowest: {self.describe(slowest)}"
