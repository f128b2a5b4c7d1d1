#!/usr/bin/env python3
"""Ending the real program: by its exit button while a track plays and while it is paused, and
by the window manager's close request while an error box is up. Each must end the process with
exit code 0 and without a sanitizer or leak report.

usage: exit_test.py SVIRAC_EXECUTABLE {playing|paused|error-box}"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Failure, Svirac, desktop, wait_until  # noqa: E402

REPORT_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def make_track(root, seconds):
    path = os.path.join(root, "long track.wav")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth",
                    str(seconds), "sine", "440"], check=True, timeout=30)
    return path


def corked(stream):
    return "Corked: yes" in stream


def run(executable, case):
    with desktop() as (root, screen, sound):
        track = make_track(root, 30)
        app = Svirac(executable, root, screen, sound)
        try:
            app.add_file(track)
            if case in ("playing", "paused"):
                app.press(app.PLAY)
                wait_until("the track to play on the sound server", sound.streams)
                if case == "paused":
                    app.press(app.PAUSE)
                    wait_until("the stream to pause",
                               lambda: all(corked(s) for s in sound.streams()), timeout=10)
                time.sleep(0.3)
                app.press(app.EXIT)
            else:
                # Pause before any track is loaded: the player has no device, an error box opens.
                app.press(app.PAUSE)
                box = app.wait_for_box("the error box to open")
                time.sleep(0.3)
                screen.close_request(app.window)
                del box
            code = app.wait_for_exit()
        finally:
            app.stop()
        output = app.error_output()
        if code != 0:
            raise Failure(f"svirac ended with exit code {code}:\n{output}")
        for marker in REPORT_MARKERS:
            if marker in output:
                raise Failure(f"svirac ended with a report ({marker}):\n{output}")
        if sound.streams():
            raise Failure("a playback stream outlived the program")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("playing", "paused", "error-box"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        run(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print(f"FAILED ({sys.argv[2]}): {failure}", file=sys.stderr)
        return 1
    print(f"passed ({sys.argv[2]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
