"""A private desktop for driving the real svirac executable: its own X server (Xvfb), its own
sound server (PulseAudio with a null sink) and a temporary home, all gone when the block ends.

Every wait is bounded and fails with a message that says what did not happen."""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time


class Failure(Exception):
    pass


def wait_until(what, predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"gave up after {timeout:.0f} s waiting for: {what}")
        time.sleep(step)


def stop_process(process, timeout=5.0):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout)


class SoundServer:
    """PulseAudio on a socket inside `root`, with only a null sink. Can be killed and restarted
    on the same socket."""

    def __init__(self, root):
        self.root = root
        # The usual layout: the server's socket at $XDG_RUNTIME_DIR/pulse/native.
        self.runtime = os.path.join(root, "runtime")
        self.socket = os.path.join(self.runtime, "pulse", "native")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        os.makedirs(os.path.dirname(self.socket), mode=0o700, exist_ok=True)
        self.client_config = os.path.join(root, "client.conf")
        with open(self.client_config, "w") as conf:
            conf.write("autospawn = no\n")
        self.process = None
        self.log = os.path.join(root, "pulseaudio.log")

    def client_env(self):
        return {
            "PULSE_SERVER": "unix:" + self.socket,
            "PULSE_CLIENTCONFIG": self.client_config,
        }

    def start(self):
        env = dict(os.environ)
        env.update(HOME=self.root, XDG_RUNTIME_DIR=self.runtime,
                   PULSE_RUNTIME_PATH=os.path.dirname(self.socket),
                   PULSE_STATE_PATH=os.path.join(self.root, "pulse-state"))
        env.pop("DISPLAY", None)
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                 "--use-pid-file=no", "--log-target=stderr",
                 "-L", "module-null-sink sink_name=silence",
                 "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
                env=env, stdout=log, stderr=log, start_new_session=True)
        wait_until("the sound server to answer", lambda: self.pactl("info") is not None)

    def kill(self):
        self.process.kill()
        self.process.wait(5)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.socket)

    def stop(self):
        stop_process(self.process)

    def pactl(self, *args):
        env = dict(os.environ)
        env.update(self.client_env())
        try:
            done = subprocess.run(["pactl", *args], env=env, capture_output=True, text=True,
                                  timeout=5)
        except subprocess.TimeoutExpired:
            return None
        return done.stdout if done.returncode == 0 else None

    def streams(self):
        """The playback streams the server holds, as `pactl list sink-inputs` shows them."""
        text = self.pactl("list", "sink-inputs") or ""
        return [block for block in text.split("Sink Input #")[1:]]


class XServer:
    def __init__(self, root):
        self.root = root
        self.process = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", "-auth", "/dev/null"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise Failure("the X server did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("the X server did not report its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.process)

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display)
        done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                              timeout=10)
        return done.stdout if done.returncode == 0 else ""

    def visible_windows(self, pid):
        return self.xdotool("search", "--onlyvisible", "--pid", str(pid)).split()

    def click(self, window, x, y):
        """A left click at (x, y) within `window`, through the X server's test extension."""
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def type_text(self, text):
        self.xdotool("type", "--delay", "20", text)

    def key(self, name):
        self.xdotool("key", name)

    def close_request(self, window):
        """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("padding", ctypes.c_long * 24)]

        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise Failure(f"cannot open display {self.display}")
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.send_event = 1
        event.display = display
        event.window = int(window)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
        x11.XSync(display, 0)  # the server has the event before we go
        x11.XCloseDisplay(display)


@contextlib.contextmanager
def desktop():
    root = tempfile.mkdtemp(prefix="svirac-desktop-")
    sound = SoundServer(root)
    screen = XServer(root)
    try:
        sound.start()
        screen.start()
        yield root, screen, sound
    finally:
        screen.stop()
        sound.stop()
        shutil.rmtree(root, ignore_errors=True)


class Svirac:
    """The real executable on the private desktop, its error output kept in a file."""

    # Where the window's controls are, within the window (the centre of each).
    ADD = (80, 428)
    EXIT = (200, 428)
    PLAY = (47, 307)
    PAUSE = (103, 307)
    NEXT = (215, 307)

    def __init__(self, executable, root, screen, sound):
        self.screen = screen
        self.stderr_path = os.path.join(root, "svirac.stderr")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "DBUS_", "WAYLAND_", "XDG_", "QT_", "GST_"))}
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        env.update(sound.client_env(), DISPLAY=screen.display, HOME=home,
                   XDG_RUNTIME_DIR=sound.runtime, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL,
                                            stderr=err, cwd=root, start_new_session=True)
        self.window = wait_until("the main window to show",
                                 lambda: self._single_window(), timeout=30)

    def _single_window(self):
        if self.process.poll() is not None:
            raise Failure(f"svirac ended at start with {self.process.returncode}:\n"
                          + self.error_output())
        windows = self.screen.visible_windows(self.process.pid)
        return windows[0] if len(windows) == 1 else None

    def error_output(self):
        with open(self.stderr_path, errors="replace") as err:
            return err.read()

    def windows(self):
        return self.screen.visible_windows(self.process.pid)

    def press(self, control):
        self.screen.click(self.window, *control)

    def wait_for_box(self, what):
        """Waits for a second window (the file dialog or an error box) and returns it."""
        return wait_until(what, lambda: next(
            (w for w in self.windows() if w != self.window), None))

    def add_file(self, path):
        self.press(self.ADD)
        self.wait_for_box("the file dialog to open")
        time.sleep(0.3)  # the dialog takes the keyboard focus once it is mapped
        self.screen.type_text(path)
        self.screen.key("Return")
        wait_until("the file dialog to close", lambda: self.windows() == [self.window])

    def wait_for_exit(self, timeout=20):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"svirac did not end within {timeout} s")

    def stop(self):
        stop_process(self.process)
