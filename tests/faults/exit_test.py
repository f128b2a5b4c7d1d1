#!/usr/bin/env python3
"""Ending the real program: by its exit button while a track plays and while it is paused, and
by the window manager's close request while an error box is up. Each must end the process with
exit code 0, leave no playback stream behind, and print no sanitizer or leak report.

usage: exit_test.py SVIRAC CLOSE_REQUEST_TOOL ARTIFACTS {playing|paused|error-box}"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "acceptance"))
from desktop import Desktop, Failure, Svirac, new_workdir, remove_tree, wait_until  # noqa: E402

REPORT_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def streams(desktop):
    """The sound server's playback streams, one text block each."""
    listed = desktop.x("pactl", "list", "sink-inputs")
    return [block for block in listed.split("Sink Input #")[1:]]


def run(executable, close_request, workdir, case):
    track = os.path.join(workdir, "long track.wav")
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", track, "synth", "30",
                    "sine", "440"], check=True, timeout=30)
    with Desktop(workdir) as desktop:
        app = Svirac(desktop, executable, workdir)
        try:
            app.add_file(track)
            if case in ("playing", "paused"):
                app.click(app.PLAY)
                wait_until(lambda: streams(desktop), 10, "the track to play on the sound server")
                if case == "paused":
                    app.click(app.PAUSE)
                    wait_until(lambda: all("Corked: yes" in s for s in streams(desktop)), 10,
                               "the stream to pause")
                time.sleep(0.3)
                app.click(app.EXIT)
            else:
                # Pause before any track is loaded: the player has no device, an error box opens.
                app.click(app.PAUSE)
                app.wait_for_box(10)
                time.sleep(0.3)
                desktop.x(close_request, app.window["id"])
            code = app.exit_code(20)
        finally:
            app.close()
        with open(os.path.join(workdir, "svirac.log"), errors="replace") as log:
            output = log.read()
        if code != 0:
            raise Failure(f"svirac ended with exit code {code}:\n{output}")
        for marker in REPORT_MARKERS:
            if marker in output:
                raise Failure(f"svirac ended with a report ({marker}):\n{output}")
        if streams(desktop):
            raise Failure("a playback stream outlived the program")


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("playing", "paused", "error-box"):
        print(__doc__, file=sys.stderr)
        return 2
    executable, close_request, artifacts, case = sys.argv[1:]
    workdir = new_workdir(os.path.join(artifacts, f"exit_{case}"))
    try:
        run(executable, close_request, workdir, case)
    except Failure as failure:
        print(f"FAILED ({case}): {failure}\n(screenshots and logs kept in {workdir})",
              file=sys.stderr)
        return 1
    remove_tree(workdir)
    print(f"passed ({case})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
