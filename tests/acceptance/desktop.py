"""A private desktop for driving svirac from outside: its own X server, its own sound server,
a recorder on the sound server's output, and the pointer and keyboard of a person."""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from array import array

from Xlib import X, display
from Xlib.protocol import event

from audio import RECORD_RATE

SINK = "svirac_test"


class Failure(Exception):
    """A check that did not hold; the message says what was expected and what happened."""


class Skipped(Exception):
    """A case that could not be judged on this machine; the message says why."""


def _die_with_parent():
    # Children end with the harness even if it is killed outright (a test timeout).
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _stop(process, grace=2.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=grace)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls `predicate` until it returns a true value, which it returns; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def read_report(read_end, process, what, timeout=10):
    """The first line that a starting server writes to the pipe `read_end` (then closed)."""
    report = b""
    deadline = time.monotonic() + timeout
    try:
        while not report.endswith(b"\n"):
            if process.poll() is not None:
                raise Failure(f"the server ended before it reported {what}")
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise Failure(f"timed out after {timeout} s waiting for {what}")
            chunk = os.read(read_end, 256)
            if not chunk:
                raise Failure(f"the server did not report {what}")
            report += chunk
    finally:
        os.close(read_end)
    return report.decode().strip()


def server_answers(server, request, env, what, log, timeout=10, interval=0.1):
    """Waits until `server`, a process just started, answers a client: the command `request`,
    run with `env`, succeeds. Fails when the server ends, or after `timeout` s."""
    def answered():
        if server.poll() is not None:
            raise Failure(f"{what} ended at start (see {log})")
        try:
            return subprocess.run(request, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=5).returncode == 0
        except subprocess.TimeoutExpired:
            return False
    wait_until(answered, timeout, f"{what} to answer {' '.join(request)}", interval)


def bus_id_request(address):
    """The request that a D-Bus bus answers once it takes clients: its GetId."""
    return ["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus",
            "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"]


class Desktop:
    """Xvfb and PulseAudio (null sink as the default output), both private to this run, each
    answering a client before anything uses it.

    At `scale` 2 the program runs as on a HiDPI screen: through QT_SCALE_FACTOR, or with
    `scale_by_dpi` through the screen's own DPI (Xft.dpi), as a desktop sets it. `screen` is the
    screen's size in pixels, (width, height).
    """

    def __init__(self, workdir, gst_registry=None, scale=1, scale_by_dpi=False, screen=None):
        self.workdir = workdir
        self.processes = []
        self.xvfb = self.pulse = None
        self.env = None
        self.runtime = None
        self.gst_registry = gst_registry
        self.scale = scale
        self.scale_by_dpi = scale_by_dpi
        # Room for the window where a scale of 2 puts it, (384, 244) and 542 x 920.
        self.screen = screen or ((1024, 768) if scale == 1 else (1280, 1280))

    def __enter__(self):
        try:
            self._make_env()
            self._start_display()
            self._start_pulse()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for process in reversed(self.processes):
            _stop(process)
        self.processes.clear()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("env", self.env)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def _make_env(self):
        # Sockets live in a short folder of their own: a Unix socket path holds at most 107 bytes,
        # however deep the build folder is.
        self.runtime = tempfile.mkdtemp(prefix="svirac-", dir="/tmp")
        home = os.path.join(self.workdir, "home")
        os.makedirs(home, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "DBUS_", "WAYLAND_", "XDG_", "QT_", "GST_", "AT_SPI"))}
        # Folders of its own for everything a program keeps per user (a screen reader's settings,
        # the desktop's caches), so that nothing here reads or changes the user's.
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "PULSE_RUNTIME_PATH": os.path.join(self.runtime, "pulse"),
            "PULSE_SERVER": "unix:" + os.path.join(self.runtime, "pulse", "native"),
            "LC_ALL": "C.UTF-8",
        })
        env.pop("DISPLAY", None)
        if self.gst_registry:
            env["GST_REGISTRY"] = self.gst_registry
        self.env = env

    def _start_display(self):
        self._start_x()
        self.env["QT_QPA_PLATFORM"] = "xcb"
        if self.scale != 1 and self.scale_by_dpi:
            self.x("xprop", "-root", "-format", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                   f"Xft.dpi:\t{round(96 * self.scale)}\n")
        elif self.scale != 1:
            self.env["QT_SCALE_FACTOR"] = str(self.scale)

    # An X server that never answers is replaced by a fresh one, this many times in all.
    X_STARTS = 3

    def _start_x(self):
        """A private Xvfb that keeps running when its last client leaves (-noreset): a server that
        resets then refuses whoever connects in that moment."""
        why = None
        for start in range(1, self.X_STARTS + 1):
            log = open(os.path.join(self.workdir, "xvfb.log"), "ab")
            if why:
                log.write(f"--- a fresh Xvfb (start {start}): {why}\n".encode())
                log.flush()
            read_end, write_end = os.pipe()
            screen = f"{self.screen[0]}x{self.screen[1]}x24"
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=_die_with_parent)
            log.close()
            self.processes.append(self.xvfb)
            os.close(write_end)
            try:
                self.env["DISPLAY"] = ":" + read_report(read_end, self.xvfb,
                                                        "Xvfb's display number")
                server_answers(self.xvfb, ["xdpyinfo", "-display", self.env["DISPLAY"]],
                               self.env, "Xvfb", "xvfb.log", timeout=3, interval=0.2)
                return
            except Failure as failure:
                why = str(failure)
            _stop(self.xvfb)
            self.processes.remove(self.xvfb)
        raise Failure(f"no X server answered in {self.X_STARTS} starts, the last: {why}")

    def _start_pulse(self):
        socket = self.env["PULSE_SERVER"][len("unix:"):]
        os.makedirs(os.path.dirname(socket), mode=0o700, exist_ok=True)
        config = os.path.join(self.workdir, "pulse.pa")
        with open(config, "w") as out:
            out.write(f"load-module module-null-sink sink_name={SINK} rate=44100 channels=2\n"
                      f"set-default-sink {SINK}\n"
                      f"load-module module-native-protocol-unix auth-anonymous=1 socket={socket}\n")
        # One rate for the sink whatever its clients ask: a 16 kHz recorder would otherwise move it
        # to 48 kHz, and every 44.1 kHz stream would reach the recording resampled twice.
        daemon_config = os.path.join(self.env["HOME"], ".config", "pulse", "daemon.conf")
        os.makedirs(os.path.dirname(daemon_config), exist_ok=True)
        with open(daemon_config, "w") as out:
            out.write("default-sample-rate = 44100\nalternate-sample-rate = 44100\n")
        log = open(os.path.join(self.workdir, "pulseaudio.log"), "wb")
        self.pulse = self.spawn(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr", "-F", config],
            stdout=log, stderr=log)
        server_answers(self.pulse, ["pactl", "info"], self.env, "PulseAudio", "pulseaudio.log")

    def _start_session_bus(self, env=None):
        """A session bus on a socket in the runtime folder, which starts the services installed for
        session buses on demand (the accessibility bus among them), as a desktop's bus does."""
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.workdir, "dbus.log"), "wb")
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                          "--address=unix:path=" + os.path.join(self.runtime, "bus"),
                          f"--print-address={write_end}"],
                         env=env or self.env, pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        address = read_report(read_end, bus, "the session bus address")
        server_answers(bus, bus_id_request(address), self.env, "dbus-daemon", "dbus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def stream_properties(self, keys):
        """Those of the given properties that the sound server lists for the streams playing into
        it (the first stream's value of each)."""
        streams = self.x("pactl", "list", "sink-inputs")
        return {key: m[1] for key in keys
                if (m := re.search(rf'^\s*{re.escape(key)} = "([^"]*)"$', streams, re.M))}

    # --- X helpers -------------------------------------------------------------------------

    def x(self, *argv, check=True):
        try:
            result = subprocess.run(list(argv), env=self.env, capture_output=True, text=True,
                                    timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(argv)} did not return within 10 s") from None
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def visible_windows(self):
        """Mapped top-level windows as dicts: id, name, x, y, width, height."""
        out = self.x("xwininfo", "-root", "-children")
        windows = []
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            wid = line.split()[0]
            info = self.x("xwininfo", "-id", wid, check=False)
            if "Map State: IsViewable" not in info:
                continue
            fields = {}
            for row in info.splitlines():
                key, _, value = row.strip().partition(":")
                fields[key] = value.strip()
            name = info.split("\n")[1].partition(wid)[2].strip().strip('"')
            windows.append({
                "id": wid, "name": name,
                "x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "width": int(fields["Width"]), "height": int(fields["Height"]),
                "override": fields.get("Override Redirect State") == "yes",
            })
        return windows

    def click(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.05", "click", "1")

    def key(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def type_text(self, text, delay_ms=8):
        self.x("xdotool", "type", "--delay", str(delay_ms), "--clearmodifiers", text)

    def focused_window(self):
        return int(self.x("xdotool", "getwindowfocus").strip() or "0")

    def answered(self, window, rounds=2, timeout=10):
        """Pings the program that owns `window` (_NET_WM_PING) `rounds` times, one after the
        other, waiting for each answer. A program answers from its event loop: once it has, it
        has handled every event that reached it before, and the X server, which carries out each
        client's requests in order, has drawn and mapped what the program asked for meanwhile.
        Two rounds, so that what the first round's events left for the loop's next turn has run
        too. Fails after `timeout` s for a round."""
        connection = display.Display(self.env["DISPLAY"])
        try:
            root = connection.screen().root
            # The answer goes to the root window, for a window manager; Qt sends it to those who
            # watch the root's structure (or redirect its children, as a window manager does).
            root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
            protocols = connection.intern_atom("WM_PROTOCOLS")
            ping = connection.intern_atom("_NET_WM_PING")
            target = connection.create_resource_object("window", int(str(window), 0))

            def answer_came(stamp):
                while connection.pending_events():
                    e = connection.next_event()
                    if e.type == X.ClientMessage and e.client_type == protocols and \
                            list(e.data[1][:2]) == [ping, stamp]:
                        return True
                return False
            for stamp in range(1, rounds + 1):
                target.send_event(event.ClientMessage(window=target, client_type=protocols,
                                                      data=(32, [ping, stamp, target.id, 0, 0])))
                connection.flush()
                deadline = time.monotonic() + timeout
                while not answer_came(stamp):
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise Failure(f"the program did not answer a ping within {timeout} s")
                    select.select([connection.fileno()], [], [], min(left, 0.1))
        finally:
            connection.close()

    def close_request(self, window):
        """What a window manager sends when the user closes `window` (WM_DELETE_WINDOW)."""
        connection = display.Display(self.env["DISPLAY"])
        try:
            target = connection.create_resource_object("window", int(str(window), 0))
            target.send_event(event.ClientMessage(
                window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
                data=(32, [connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])))
            # A round trip: a client that disconnects right after writing a request can lose it
            # when the server is slow to read.
            connection.sync()
        finally:
            connection.close()

    def screenshot(self, path):
        self.x("import", "-window", "root", path, check=False)

    def gray_pixels(self, shot, x, y, width, height):
        """Grey levels (0..255), row by row, of a rectangle of a screenshot."""
        result = subprocess.run(
            ["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace", "gray",
             "-depth", "8", "gray:-"], capture_output=True, timeout=20, check=True)
        return result.stdout


class Recorder:
    """Records the null sink's output from now on (mono, RECORD_RATE) into memory."""

    def __init__(self, desktop, rate=RECORD_RATE):
        self.rate = rate
        self._data = bytearray()
        self._lock = threading.Lock()
        self.process = desktop.spawn(
            ["parecord", "--raw", "--latency-msec=10", "--format=s16le", f"--rate={rate}",
             "--channels=1", f"--device={SINK}.monitor", "--client-name=svirac-test-recorder"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        wait_until(lambda: self.count() > rate // 10, 10, "the recorder to deliver audio")

    def _read(self):
        fd = self.process.stdout.fileno()
        while True:
            chunk = os.read(fd, 4096)
            if not chunk:
                return
            with self._lock:
                self._data += chunk

    def count(self):
        """Samples recorded so far: the recording's 'now'."""
        with self._lock:
            return len(self._data) // 2

    def samples(self, first=0, last=None):
        with self._lock:
            end = len(self._data) // 2 if last is None else min(last, len(self._data) // 2)
            return array("h", bytes(self._data[2 * first:2 * end]))

    def seconds(self, index):
        return index / self.rate


class Svirac:
    """The real program, started unchanged, and what a person can do with its window."""

    ORIGIN = (192, 122)
    SIZE = (271, 460)
    # Centres of the controls in client coordinates.
    ADD = (80, 428)
    EXIT = (200, 428)
    PLAY = (47, 307)
    PAUSE = (103, 307)
    STOP = (159, 307)
    NEXT = (215, 307)
    RANDOM = (30, 344)
    REPEAT = (30, 368)
    BAR_LEFT, BAR_Y, BAR_WIDTH = 16, 396, 233
    LIST = (24, 24, 217, 257)  # left, top, width, height of the list box
    ITEM_HEIGHT = 13

    def __init__(self, desktop, executable, artifacts, arguments=(), cwd=None, launcher=None):
        """Starts `executable` with `arguments` (str or bytes) in `cwd`; or runs `launcher`, a
        command that starts the program and may end before its window shows."""
        self.desktop = desktop
        self.artifacts = artifacts
        self.title = _app_title(executable)
        self.log = open(os.path.join(artifacts, "svirac.log"), "wb")
        self.launched = launcher is not None
        self.process = desktop.spawn(launcher or [executable, *arguments], cwd=cwd,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        # On a scaled screen the window's place and size, and every control, scale together; on a
        # screen too small for the window at that place it moves in, as far as the screen needs.
        self.scale = desktop.scale
        self.size = tuple(round(self.scale * length) for length in self.SIZE)
        self.origin = tuple(max(0, min(round(self.scale * place), screen - size))
                            for place, screen, size in zip(self.ORIGIN, desktop.screen, self.size))
        self.window = wait_until(self._main_window, 15, "the main window to be mapped")
        if (self.window["x"], self.window["y"]) != self.origin or \
                (self.window["width"], self.window["height"]) != self.size:
            raise Failure(f"main window at ({self.window['x']},{self.window['y']}) size "
                          f"{self.window['width']}x{self.window['height']}, expected at "
                          f"{self.origin} size {self.size}")
        self.shots = 0

    def _main_window(self):
        if self.process.poll() is not None and not self.launched:
            raise Failure(f"svirac ended at start with exit code {self.process.returncode}")
        for w in self.desktop.visible_windows():
            if (w["width"], w["height"]) == self.size and not w["override"]:
                return w
        return None

    def on_screen(self, x, y):
        """The screen pixel of the point (x, y) of the window's layout."""
        return (self.origin[0] + round(self.scale * x), self.origin[1] + round(self.scale * y))

    def click(self, point):
        self.desktop.click(*self.on_screen(*point))

    def press_bar(self, x):
        """A press `x` layout pixels from the bar's left end."""
        self.desktop.click(*self.on_screen(self.BAR_LEFT + x, self.BAR_Y))

    def other_windows(self):
        """Mapped windows of the program besides the main window (dialogs, message boxes)."""
        return [w for w in self.desktop.visible_windows()
                if w["id"] != self.window["id"] and not w["override"]]

    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.artifacts, f"{self.shots:02d}-{label}.png")
        self.desktop.screenshot(path)
        return path

    def add_file(self, path, looking=0.0):
        """Adds a file as a person does: the add button, the path typed into the dialog, Enter;
        `looking` seconds pass with the dialog open before the person types."""
        before = self.other_windows()
        if before:
            raise Failure(f"a window is already open before adding a file: {before}")
        self.click(self.ADD)
        dialog = wait_until(lambda: self.other_windows(), 10, "the file dialog to open")[0]
        wait_until(lambda: self.desktop.focused_window() == int(dialog["id"], 16), 5,
                   "the file dialog to take the keyboard focus")
        time.sleep(looking)
        if self.process.poll() is not None:
            raise Failure(f"svirac ended while its file dialog was open (exit code "
                          f"{self.process.returncode})")
        # The field may hold the previous choice: replace it, as a person would.
        self.desktop.key("ctrl+a")
        self.desktop.type_text(path)
        self.desktop.key("Return")
        try:
            wait_until(lambda: not self.other_windows(), 5, "the file dialog to close")
        except Failure:
            self.screenshot("dialog-still-open")
            raise Failure(f"the file dialog did not close after typing {path} and Enter")
        self.settled()
        stray = [w for w in self.desktop.visible_windows() if w["id"] != self.window["id"]]
        if stray:
            self.screenshot("stray-window")
            raise Failure(f"after the file dialog closed, a window stayed on screen over the main "
                          f"window: {stray[0]['width']}x{stray[0]['height']} at "
                          f"({stray[0]['x']},{stray[0]['y']})")

    def settled(self):
        """Waits until the program has handled what reached it so far and the screen shows what
        it did (Desktop.answered)."""
        self.desktop.answered(self.window["id"])

    def wait_for_box(self, timeout):
        return wait_until(lambda: self.other_windows(), timeout, "an error box to appear")[0]

    def box_message_glyphs(self, shot, box):
        """The ink of a message box's one-line text, right of its icon and above its buttons: one
        (left, right, top, bottom) box per run of touching columns, left to right."""
        left, top = 50, 5
        width, height = box["width"] - left - 5, box["height"] - top - 45
        pixels = self.desktop.gray_pixels(shot, box["x"] + left, box["y"] + top, width, height)
        glyphs = []
        for x in range(width):
            ink = [y for y in range(height) if pixels[y * width + x] < 160]
            if not ink:
                continue
            if glyphs and glyphs[-1][1] == x - 1:
                g = glyphs[-1]
                glyphs[-1] = (g[0], x, min(g[2], ink[0]), max(g[3], ink[-1]))
            else:
                glyphs.append((x, x, ink[0], ink[-1]))
        return glyphs

    def list_lines(self, label, scroll_bar=False):
        """Screenshot of the list box: (left, right) ink extent of each text line, top to bottom;
        left of the vertical scroll bar when the list shows one."""
        shot = self.screenshot(label)
        left, top, width, height = self.LIST
        # Stay inside the list's frame.
        left, top, width, height = left + 3, top + 3, width - 6 - (20 if scroll_bar else 0), height - 6
        pixels = self.desktop.gray_pixels(shot, self.origin[0] + left, self.origin[1] + top,
                                          width, height)
        ink_rows = [row for row in range(height)
                    if min(pixels[row * width:(row + 1) * width]) < 128]
        if not ink_rows:
            return []
        # Lines are ITEM_HEIGHT apart; the ink of a line starts a little below the line's top.
        top = ink_rows[0] - 2
        lines = []
        for line in range((height - top) // self.ITEM_HEIGHT):
            first = top + line * self.ITEM_HEIGHT
            band = pixels[first * width:(first + self.ITEM_HEIGHT) * width]
            # Ink covers at least half a pixel: darker than half the line's own background, which
            # is white, or a pale shade on the loaded line.
            threshold = (max(band, default=255) + 1) // 2
            ink = [x for row in range(first, first + self.ITEM_HEIGHT)
                   for x in range(width) if pixels[row * width + x] < threshold]
            if ink:
                lines.append((min(ink), max(ink)))
        return lines

    def exit_code(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        _stop(self.process)
        self.log.close()


def _app_title(executable):
    """The caption of the program's message boxes: its file name up to the first dot, every
    character after the first in lower case."""
    name = os.path.basename(executable).split(".")[0]
    return name[:1] + name[1:].lower()


def text_width(text, pixel_size=11):
    """Ink width of `text` in the window's font (Liberation Sans at 11 px), rendered by
    ImageMagick."""
    result = subprocess.run(["convert", "-font", "Liberation-Sans", "-pointsize", str(pixel_size),
                             f"label:{text}", "-trim", "-format", "%w", "info:"],
                            capture_output=True, text=True, timeout=20, check=True)
    return int(result.stdout)


def ends_with_full_stop(glyphs):
    """Whether a line of glyphs ends in a full stop: a dot of at most 3 x 3 pixels on the baseline,
    the bottom that most glyphs share."""
    if len(glyphs) < 2:
        return False
    bottoms = [bottom for _, _, _, bottom in glyphs]
    baseline = max(set(bottoms), key=bottoms.count)
    left, right, top, bottom = glyphs[-1]
    return right - left < 3 and bottom - top < 3 and abs(bottom - baseline) <= 1


def new_workdir(parent):
    os.makedirs(parent, exist_ok=True)
    return tempfile.mkdtemp(prefix="run-", dir=parent)


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)
