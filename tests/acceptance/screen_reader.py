"""A desktop as a blind user has it: an X server with a window manager (openbox), a private D-Bus
session bus that starts the accessibility bus, and, where asked, the Orca screen reader speaking
through a private speech-dispatcher with its dummy output. What Orca says is read from the
speech-dispatcher's log of the texts it was given."""

import os
import re

from desktop import Desktop, Failure, read_report, wait_until

# Orca's settings here: its defaults, but no echo of each typed key and no spoken progress of the
# bar while it moves, which keep a loaded machine's Orca behind the keyboard.
ORCA_SETTINGS = """{
  "general": {"enableKeyEcho": false, "speakProgressBarUpdates": false},
  "keybindings": {}, "pronunciations": {},
  "profiles": {"default": {"profile": ["Default", "default"]}}
}
"""

# speech-dispatcher with its dummy output, which makes no sound here (it plays into ALSA's null
# device, not to the sound server that the cases listen to), and a log of every text it is given.
# (Orca's own debug log names every spoken line too, but writing it takes Orca so long on a loaded
# machine that it falls many seconds behind the keyboard; and a line that Orca cuts short with
# the next one would be missing from what an output module is handed.)
SPEECHD_CONFIG = """AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 5
"""
# How the log shows a text to speak, given as SSML.
SPOKEN_TEXT = re.compile(r"DATA:\|<speak>(.*)</speak>\s*$")


class ScreenReaderDesktop(Desktop):
    """Xvfb, PulseAudio, a session bus with the accessibility bus on demand, and openbox."""

    def _start_display(self):
        super()._start_display()
        self._start_session_bus()
        self._start_window_manager()

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.workdir, "dbus.log"), "wb")
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--address=unix:path=" + os.path.join(self.runtime, "bus"),
                          f"--print-address={write_end}"],
                         pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_report(read_end, bus, "the session bus address")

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
        socket = os.path.join(desktop.runtime, "speechd.sock")
        # Once started, speech-dispatcher logs to this file in its log folder.
        self.path = os.path.join(desktop.workdir, "speech-dispatcher.log")
        log = open(os.path.join(desktop.workdir, "speech-dispatcher.out"), "wb")
        desktop.spawn(["speech-dispatcher", "--run-single", "-C", speechd_dir,
                       "-c", "unix_socket", "-S", socket, "-t", "0", "-L", desktop.workdir],
                      stdout=log, stderr=log)
        wait_until(lambda: os.path.exists(socket), 10, "speech-dispatcher to listen")
        env = dict(desktop.env, SPEECHD_ADDRESS="unix_socket:" + socket)
        log = open(os.path.join(desktop.workdir, "orca.log"), "wb")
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

    def marked_hung(self):
        """Whether Orca marked the program as hung: an answer took longer than AT-SPI waits
        (800 ms) on a loaded machine, and Orca stopped asking it. Keys that Orca answers late
        are no reason: the case waits for them."""
        with open(os.path.join(self.desktop.workdir, "orca.log"), errors="replace") as log:
            return "The process appears to be hung" in log.read()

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
