#!/usr/bin/python3
"""svirac on Wayland: the real program on a headless weston compositor, next to an X server as a
desktop has one (XWayland). Nothing but WAYLAND_DISPLAY says Wayland (no XDG_SESSION_TYPE, as for
a compositor started by hand). It must choose Wayland by itself, map its window with an empty
title, add a file through its dialog, play it (heard through a recording of a private PulseAudio)
and end with exit code 0 on "Izadji". A compositor takes no synthetic input, so the test drives
svirac through accessibility (AT-SPI over a private D-Bus session bus), as a screen reader would.

usage: wayland_test.py --svirac PATH --artifacts DIR [--gst-registry FILE]
On failure the run's folder under DIR keeps the logs and the recording."""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import signal  # noqa: E402
import socket  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "acceptance"))
import audio  # noqa: E402
from desktop import Desktop, Failure, new_workdir, remove_tree, wait_until  # noqa: E402
from svirac_acceptance import Case  # noqa: E402

import accessibility  # noqa: E402
from accessibility import Atspi  # noqa: E402

# The whole run ends within this many seconds, or fails saying where it stood.
RUN_LIMIT = 90
TONE_HZ, TONE_SECONDS = 660, 3.0


class WaylandDesktop(Desktop):
    """A headless weston, an X server beside it, a private D-Bus session bus (which starts the
    accessibility bus on demand) and PulseAudio."""

    SOCKET = "wayland-svirac"

    def _start_display(self):
        self._start_x()
        self._start_weston()
        self._start_session_bus(env={k: v for k, v in self.env.items() if k != "DISPLAY"})
        self.env.update({"WAYLAND_DISPLAY": self.SOCKET,
                         # Qt 6.4's Wayland input method crashes the first text field drawn on a
                         # compositor without a seat (no keyboard), as the headless one is.
                         "QT_IM_MODULE": "none"})

    def _start_weston(self):
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        log = os.path.join(self.workdir, "weston.log")
        weston = self.spawn(["weston", "--backend=headless-backend.so", f"--socket={self.SOCKET}",
                             "--idle-time=0", "--no-config", f"--log={log}"],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = os.path.join(self.runtime, self.SOCKET)

        def ready():
            if weston.poll() is not None:
                raise Failure("weston ended at start (see weston.log)")
            return compositor_answers(path)
        wait_until(ready, 10, "weston to answer a client", interval=0.05)


def compositor_answers(path):
    """Whether the Wayland compositor on the socket `path` answers a client: a wl_display.sync
    comes back done. (Its socket is there before it listens.)"""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.settimeout(5)
            client.connect(path)
            # Object 1 is the wl_display, whose request 0 is sync; its new wl_callback is object 2.
            client.sendall(struct.pack("=III", 1, 12 << 16 | 0, 2))
            received = b""
            while chunk := client.recv(4096):
                received += chunk
                while len(received) >= 8:
                    sender, size_and_opcode = struct.unpack_from("=II", received)
                    size = size_and_opcode >> 16
                    if size < 8:
                        return False
                    if len(received) < size:
                        break
                    if sender == 2 and size_and_opcode & 0xFFFF == 0:  # wl_callback.done
                        return True
                    received = received[size:]
            return False
    except OSError:
        return False


def main_toplevel_log(log):
    """From svirac's protocol log (WAYLAND_DEBUG=client): the titles its first toplevel was given,
    and whether that toplevel was mapped (a buffer committed to its surface after it acknowledged
    its first configure)."""
    surfaces = {}  # xdg_surface id -> wl_surface id
    toplevel = surface = xdg_surface = None
    titles, acked, mapped, attached = [], False, False, False
    for line in log.splitlines():
        if m := re.search(r"-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), "
                          r"wl_surface@(\d+)\)", line):
            surfaces.setdefault(m[1], m[2])
        elif toplevel is None and (m := re.search(
                r"-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\)", line)):
            xdg_surface, toplevel, surface = m[1], m[2], surfaces.get(m[1])
        elif toplevel is None:
            continue
        elif m := re.search(rf"-> xdg_toplevel@{toplevel}\.set_title\(\"(.*)\"\)", line):
            titles.append(m[1])
        elif f"-> xdg_surface@{xdg_surface}.ack_configure(" in line:
            acked = True
        elif acked and re.search(rf"-> wl_surface@{surface}\.attach\(wl_buffer@\d+", line):
            attached = True
        elif attached and f"-> wl_surface@{surface}.commit()" in line:
            mapped = True
        elif f"-> xdg_toplevel@{toplevel}.destroy()" in line:
            break
    return titles, toplevel is not None and mapped


def add_file(app, path, timeout=10):
    """The add button, the name typed into the dialog's name field, its Open button."""
    accessibility.do_action(
        accessibility.wait_for(app, [Atspi.Role.PUSH_BUTTON], "Dodaj datoteku u plejlistu",
                               timeout, "the add button"), "Press")
    dialog = accessibility.wait_for(app, [Atspi.Role.DIALOG], None, timeout, "the file dialog")
    field = wait_until(lambda: next(
        (a for a in accessibility.descendants(dialog)
         if a.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY)
         and a.get_state_set().contains(Atspi.StateType.EDITABLE) and accessibility.showing(a)),
        None), timeout, "the dialog's file name field", 0.1)
    accessibility.set_text(field, path)
    accessibility.do_action(accessibility.wait_for(dialog, [Atspi.Role.PUSH_BUTTON], "Open",
                                                   timeout, "the dialog's Open button"), "Press")
    wait_until(lambda: accessibility.find(app, [Atspi.Role.DIALOG]) is None, timeout,
               "the file dialog to close")


def run(executable, workdir, gst_registry):
    with WaylandDesktop(workdir, gst_registry) as desktop:
        accessibility.enable_accessibility(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
        case = Case(desktop, workdir, executable)
        track = case.tone("wayland tone.wav", TONE_HZ, TONE_SECONDS)
        log_path = os.path.join(workdir, "svirac.log")
        with open(log_path, "wb") as log:
            env = dict(desktop.env, WAYLAND_DEBUG="client")
            process = desktop.spawn([executable], env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            app = accessibility.application(process.pid, 15)
            frame = wait_until(lambda: app.get_child_count() > 0 and app.get_child_at_index(0),
                               10, "the main window on the accessibility bus")
            add_file(app, track)
            items = accessibility.child_names(
                accessibility.wait_for(frame, [Atspi.Role.LIST], None, 5, "the list"))
            if items != [os.path.basename(track)]:
                raise Failure(f"the list holds {items} after the add")

            listener = case.listen()
            accessibility.do_action(
                accessibility.wait_for(frame, [Atspi.Role.PUSH_BUTTON], "Play", 5, "Play"), "Press")
            case.wait_heard(listener, lambda heard: any(
                label == 0 and end - start >= 1.0 for label, start, end in heard), 10,
                "a second of the track")
            bar = accessibility.wait_for(frame, [Atspi.Role.SLIDER], None, 5, "the bar")
            low, position, high = wait_until(
                lambda: (v := accessibility.value(bar))[1] > 0 and v, 5,
                "the position bar to move")
            print(f"position bar while playing: {position:.0f} in [{low:.0f}, {high:.0f}]")
            if (low, high) != (0, TONE_SECONDS * 1000) or not 0 < position < high:
                raise Failure(f"the position bar shows {position} in [{low}, {high}] while a "
                              f"{TONE_SECONDS} s track plays")

            accessibility.do_action(
                accessibility.wait_for(frame, [Atspi.Role.PUSH_BUTTON], "Izadji", 5, "Izadji"),
                "Press")
            try:
                code = process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("svirac did not end within 10 s of 'Izadji'") from None
            if code != 0:
                raise Failure(f"svirac ended with exit code {code}")
        finally:
            if process.poll() is None:
                process.kill()
            audio.write_wav(os.path.join(workdir, "recording.wav"), case.recorder.samples())

        with open(log_path, errors="replace") as log:
            titles, mapped = main_toplevel_log(log.read())
        if not mapped:
            raise Failure("svirac's window was never mapped on the compositor")
        if any(titles):
            raise Failure(f"the window's title was set to {titles}, expected it to stay empty")
        x_windows = desktop.visible_windows()
        if x_windows:
            raise Failure(f"svirac went through X11 instead of Wayland: {x_windows}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--svirac", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gst-registry")
    args = parser.parse_args()
    workdir = new_workdir(os.path.join(args.artifacts, "wayland"))

    def out_of_time(*_):
        raise Failure(f"the run did not finish within {RUN_LIMIT} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))
    signal.alarm(RUN_LIMIT)
    try:
        run(args.svirac, workdir, args.gst_registry)
    except Failure as failure:
        print(f"FAIL wayland: {failure}\nLogs and recording: {workdir}")
        return 1
    finally:
        signal.alarm(0)
    remove_tree(workdir)
    print("PASS wayland")
    return 0


if __name__ == "__main__":
    sys.exit(main())
