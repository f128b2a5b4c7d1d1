"""How long the program keeps the desktop waiting, measured from another process: an MPRIS
property read over the session bus, as the desktop's player controls wait for it, and the window
manager's ping (_NET_WM_PING), which the window's thread answers from its event loop. Each is
asked again PERIOD s after its answer; a wait still unanswered counts up to now."""

import select
import threading
import time

from gi.repository import Gio, GLib
from Xlib import X, display
from Xlib.protocol import event as xevent

MPRIS = ("org.mpris.MediaPlayer2.svirac", "/org/mpris/MediaPlayer2")
PERIOD = 0.05


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def get_property(bus, name, timeout_ms=30000, cancellable=None):
    return bus.call_sync(MPRIS[0], MPRIS[1], "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.mpris.MediaPlayer2.Player", name)),
                         None, Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, cancellable)


class _Probe(threading.Thread):
    """Asks again and again; keeps each wait for an answer (when asked, how long, monotonic s).

    `running` set to False ends the probe after the answer it waits for; stop() ends it at once,
    the wait under way counted up to then."""

    def __init__(self):
        super().__init__(daemon=True)
        self.waits = []
        self.running = True
        self.failed = None
        self._asked = None
        self._stopped_at = None
        self._abandon = threading.Event()
        self._lock = threading.Lock()

    def _asking(self, since):
        with self._lock:
            self._asked = since

    def _answered(self, since):
        with self._lock:
            self.waits.append((since, time.monotonic() - since))
            self._asked = None

    def all_waits(self):
        """Every wait, the one under way (if any) up to now or to stop()."""
        with self._lock:
            waits = list(self.waits)
            if self._asked is not None:
                waits.append((self._asked, (self._stopped_at or time.monotonic()) - self._asked))
        return waits

    @property
    def longest(self):
        return max((waited for _, waited in self.all_waits()), default=0.0)

    def answers(self):
        """How many answers came."""
        with self._lock:
            return len(self.waits)

    def spells(self, over):
        """The waits longer than `over` s: (when asked, how long)."""
        return [(at, waited) for at, waited in self.all_waits() if waited > over]

    def stop(self):
        with self._lock:
            self._stopped_at = time.monotonic()
        self.running = False
        self._abandon.set()
        self.join(timeout=5)


class BusProbe(_Probe):
    """Reads PlaybackStatus every PERIOD s through a connection of its own."""

    def __init__(self, address, timeout_ms=30000):
        super().__init__()
        self.bus = connect(address)
        self.timeout_ms = timeout_ms
        self._cancellable = Gio.Cancellable()

    def run(self):
        while self.running:
            start = time.monotonic()
            self._asking(start)
            try:
                get_property(self.bus, "PlaybackStatus", self.timeout_ms, self._cancellable)
            except GLib.Error as error:
                if not self._abandon.is_set():
                    self.failed = error.message
                return
            self._answered(start)
            self._abandon.wait(PERIOD)

    def stop(self):
        self._cancellable.cancel()
        super().stop()


class PingProbe(_Probe):
    """Sends the window manager's ping to `window_id` every PERIOD s on a display connection of
    its own: the window's own stall, whatever the bus is doing. A ping is waited for up to
    `patience` s, even after `running` is cleared: a stall counts whole."""

    def __init__(self, display_name, window_id, patience=60.0):
        super().__init__()
        self.display = display.Display(display_name)
        self.window = self.display.create_resource_object("window", window_id)
        self.root = self.display.screen().root
        # The window answers to the root window, for those that listen to its structure.
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        self.patience = patience

    def run(self):
        stamp = 1
        try:
            while self.running:
                stamp += 1
                self.window.send_event(xevent.ClientMessage(
                    window=self.window, client_type=self.protocols,
                    data=(32, [self.ping, stamp, self.window.id, 0, 0])))
                self.display.flush()
                start = time.monotonic()
                self._asking(start)
                if not self._answer(stamp, start):
                    return
                self._answered(start)
                self._abandon.wait(PERIOD)
        finally:
            self.display.close()

    def _answer(self, stamp, start):
        while time.monotonic() - start < self.patience:
            if self._abandon.is_set():
                return False
            if not self.display.pending_events():
                select.select([self.display.fileno()], [], [], 0.01)
                continue
            answer = self.display.next_event()
            if answer.type == X.ClientMessage and answer.client_type == self.protocols and \
                    answer.data[1][1] == stamp:
                return True
        self.failed = f"no answer to a ping within {self.patience:.0f} s"
        return False
