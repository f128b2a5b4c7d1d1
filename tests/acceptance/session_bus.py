"""A private D-Bus session bus for one case, and a client outside the program (gdbus and
dbus-send) that calls svirac's MPRIS 2 interface and watches its signals."""

import os
import re
import shutil
import subprocess
import tempfile
import threading

from desktop import Failure, bus_id_request, server_answers, wait_until

SERVICE = "org.mpris.MediaPlayer2.svirac"
OBJECT = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

# A session bus that activates no services: nothing starts on it but what the case starts
# ({services} may name the system's, for the accessibility bus that a screen reader starts).
CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{address}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """dbus-daemon on a socket in a short temporary folder (a socket path has at most 107
    bytes, whatever folder the build lives in). With `activation` it starts the services installed
    for session buses on demand, as a desktop's bus does (the accessibility bus among them)."""

    def __init__(self, desktop, workdir, activation=False):
        self.folder = tempfile.mkdtemp(prefix="svb-", dir="/tmp")
        self.address = "unix:path=" + os.path.join(self.folder, "bus")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as out:
            out.write(CONFIG.format(address=self.address, services="<standard_session_servicedirs/>"
                                    if activation else ""))
        log = open(os.path.join(workdir, "dbus-daemon.log"), "wb")
        self.daemon = desktop.spawn(["dbus-daemon", "--nofork", "--config-file", config],
                                    stdout=log, stderr=log)
        self.env = dict(desktop.env, DBUS_SESSION_BUS_ADDRESS=self.address)
        server_answers(self.daemon, bus_id_request(self.address), self.env, "dbus-daemon",
                       "dbus-daemon.log")

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run(self, argv):
        try:
            return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(argv)} did not return within 10 s") from None

    def call(self, method, *args):
        """Calls `method` (interface.Method) on svirac through gdbus; the result
        (returncode, output text, error text)."""
        result = self.run(["gdbus", "call", "--address", self.address, "--dest", SERVICE,
                           "--object-path", OBJECT, "--method", method, *args])
        return result.returncode, result.stdout.strip(), result.stderr.strip()

    def command(self, method):
        """Calls a method that must succeed."""
        code, _, error = self.call(method)
        if code != 0:
            raise Failure(f"{method} failed: {error}")

    def send(self, method, *args):
        """Sends with dbus-send, which types the arguments as given, not as the interface says."""
        result = self.run(["dbus-send", f"--bus={self.address}", "--print-reply",
                           f"--dest={SERVICE}", OBJECT, method, *args])
        return result.returncode, result.stdout.strip(), result.stderr.strip()

    def get(self, interface, name):
        """A property's value as gdbus prints it, such as <'Playing'> or <int64 1500000>."""
        code, out, error = self.call("org.freedesktop.DBus.Properties.Get", interface, name)
        if code != 0:
            raise Failure(f"reading {name} failed: {error}")
        return out[1:-2]  # "(<value>,)"

    def name_owned(self, name=SERVICE):
        result = self.run(["gdbus", "call", "--address", self.address, "--dest",
                           "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.NameHasOwner", name])
        return result.stdout.strip() == "(true,)"

    def monitor(self, desktop):
        return Monitor(desktop, self.address)


class Monitor:
    """The PropertiesChanged signals that svirac sends, as gdbus monitor prints them."""

    def __init__(self, desktop, address):
        self.process = desktop.spawn(
            ["gdbus", "monitor", "--address", address, "--dest", SERVICE, "--object-path",
             OBJECT], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: any("is owned by" in line for line in self.seen()), 10,
                   "gdbus monitor to find svirac on the bus")

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self.lines.append(line.rstrip("\n"))

    def seen(self):
        with self._lock:
            return list(self.lines)

    def changes(self):
        """The changed-property texts of every PropertiesChanged of the Player interface."""
        marker = f"org.freedesktop.DBus.Properties.PropertiesChanged ('{PLAYER}', "
        return [line.partition(marker)[2] for line in self.seen() if marker in line]


def string_of(value):
    """The text of a string value: <'Playing'> gives Playing."""
    found = re.fullmatch(r"<'(.*)'>", value)
    if not found:
        raise Failure(f"expected a string, got {value}")
    return found.group(1)


def int64_of(value):
    found = re.fullmatch(r"<int64 (-?\d+)>", value)
    if not found:
        raise Failure(f"expected an int64, got {value}")
    return int(found.group(1))


def metadata_of(text):
    """The entries that svirac gives in Metadata: trackid, title, length (None when absent)."""
    trackid = re.search(r"'mpris:trackid': <objectpath '([^']*)'>", text)
    title = re.search(r"'xesam:title': <'([^']*)'>", text)
    length = re.search(r"'mpris:length': <int64 (\d+)>", text)
    return (trackid and trackid.group(1), title and title.group(1),
            length and int(length.group(1)))
