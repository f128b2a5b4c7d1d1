#!/usr/bin/python3
"""The doors from outside, measured from outside: careless or hostile input through the session
bus (a second start's Open, OpenUri) and files that are slow to open, each given to a fresh
svirac on a private X server, sound server and session bus. For each case and build:

- up: whether the program is still running when the case has settled;
- longest bus answer: the longest wait for an MPRIS property read, sent every 50 ms by another
  process, as the desktop's controls wait (the bus daemon's own work on a large call counts);
- longest window stall: the longest wait for the window's answer to the window manager's ping
  (_NET_WM_PING), sent every 50 ms: the main thread's longest stall;
- boxes: the most message boxes open at once, and in all (a person presses Enter on each);
- memory: resident size after the case against before it.

  bench/door_limits.py --svirac build/bench/src/svirac [--svirac OTHER/svirac] [--only CASE...]
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "acceptance"))

import audio  # noqa: E402
from answers import BusProbe, PingProbe, connect, get_property  # noqa: E402
from desktop import Desktop, Failure, Svirac, wait_until  # noqa: E402
from session_bus import SessionBus  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

CHANNEL = ("io.github.svirac.svirac", "/io/github/svirac/svirac", "io.github.svirac.svirac")
# A case has settled when no box has been open for this long.
QUIET_S = 3.0
CASE_LIMIT_S = 120.0


def open_call(bus, files, refused=(), token="", wait=True):
    body = GLib.Variant("(aayass)", ([bytes(f) for f in files], list(refused), token))
    if wait:
        bus.call_sync(CHANNEL[0], CHANNEL[1], CHANNEL[2], "Open", body, None,
                      Gio.DBusCallFlags.NONE, 60000, None)
    else:
        bus.call(CHANNEL[0], CHANNEL[1], CHANNEL[2], "Open", body, None,
                 Gio.DBusCallFlags.NONE, 60000, None, None)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settle(app, prober, started):
    """Presses Enter on each box, as a person reads and closes it, until none has been open for
    QUIET_S; returns (most at once, in all)."""
    seen, most, quiet_since = set(), 0, time.monotonic()
    while time.monotonic() - started < CASE_LIMIT_S and app.process.poll() is None:
        boxes = app.other_windows()
        most = max(most, len(boxes))
        for box in boxes:
            seen.add(box["id"])
        if boxes:
            quiet_since = time.monotonic()
            app.desktop.x("xdotool", "key", "--window", boxes[0]["id"], "Return", check=False)
        elif time.monotonic() - quiet_since > QUIET_S:
            break
        time.sleep(0.3)
    return most, len(seen)


# --- the cases: each gets the desktop, the bus, the program, a folder and a short tone ---------

def case_token(ctx):
    open_call(ctx.bus, [ctx.tone], token="t" * 17_000_000)


def case_150_calls(ctx):
    for _ in range(150):
        open_call(ctx.bus, [ctx.tone], wait=False)
    ctx.bus.flush_sync(None)


def case_1000_calls(ctx):
    for _ in range(1000):
        open_call(ctx.bus, [ctx.tone], wait=False)
    ctx.bus.flush_sync(None)


def case_10000_empty_names(ctx):
    open_call(ctx.bus, [b""] * 10000)


def case_4mib_name(ctx):
    open_call(ctx.bus, [b"/" + b"a" * (4 << 20)])


def case_folder_device_pipe(ctx):
    pipe = os.path.join(ctx.folder, "pipe.mp3")
    os.mkfifo(pipe)
    # While a track plays, a batch is only appended: a name that is taken makes no box now.
    open_call(ctx.bus, [ctx.long_tone])
    time.sleep(1.0)
    open_call(ctx.bus, [ctx.folder.encode(), b"/dev/null", pipe.encode()])


def case_8mib_title(ctx):
    mp3 = os.path.join(ctx.folder, "long-title.mp3")
    subprocess.run(["lame", "--quiet", "-b", "128", ctx.tone.decode(), mp3], check=True)
    title = b"\x00" + b"x" * (8 << 20)
    frame = b"TIT2" + struct.pack(">I", len(title)) + b"\x00\x00" + title
    size = len(frame)
    synchsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    with open(mp3, "rb") as f:
        audio_bytes = f.read()
    with open(mp3, "wb") as f:
        f.write(b"ID3\x03\x00\x00" + synchsafe + frame + audio_bytes)
    open_call(ctx.bus, [mp3.encode()])
    time.sleep(1.0)
    start = time.monotonic()
    reply = get_property(connect(ctx.bus_address), "Metadata")
    ctx.notes.append(f"Metadata read {1000 * (time.monotonic() - start):.0f} ms, "
                     f"{len(reply.get_data_as_bytes().get_data()) >> 10} KiB")


def case_tag_footers(ctx):
    mp3 = os.path.join(ctx.folder, "footers.mp3")
    # No length header (-t): the player works out the length by walking the frames.
    subprocess.run(["lame", "--quiet", "-t", "-b", "128", ctx.tone.decode(), mp3], check=True)
    # Lyrics3 v2 tags of the smallest size, one after another: 100 MiB of them.
    footer = b"LYRICSBEGIN" + b"000011" + b"LYRICS200"
    with open(mp3, "ab") as f:
        chunk = footer * (1 << 16)
        for _ in range((100 << 20) // len(chunk)):
            f.write(chunk)
    open_call(ctx.bus, [mp3.encode()])


def case_wav_1hz(ctx):
    wav = os.path.join(ctx.folder, "one-hertz.wav")
    data = bytes(4096)
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, 1, 2, 2, 16) + b"data" +
              struct.pack("<I", len(data)))
    with open(wav, "wb") as f:
        f.write(header + data)
    open_call(ctx.bus, [wav.encode()])


CASES = {
    "token_17mb": case_token,
    "calls_150": case_150_calls,
    "calls_1000": case_1000_calls,
    "empty_names_10000": case_10000_empty_names,
    "name_4mib": case_4mib_name,
    "folder_device_pipe": case_folder_device_pipe,
    "title_8mib": case_8mib_title,
    "tag_footers_100mib": case_tag_footers,
    "wav_1hz": case_wav_1hz,
}


class Context:
    pass


def run_case(name, svirac, workdir):
    with Desktop(workdir) as desktop:
        bus = SessionBus(desktop, workdir)
        desktop.env = bus.env
        ctx = Context()
        ctx.folder = os.path.join(workdir, "files")
        os.makedirs(ctx.folder, exist_ok=True)
        ctx.tone = os.path.join(ctx.folder, "tone.wav").encode()
        audio.make_tone(ctx.tone.decode(), 500, 1.0)
        ctx.long_tone = os.path.join(ctx.folder, "long.wav").encode()
        audio.make_tone(ctx.long_tone.decode(), 700, 30.0)
        ctx.notes = []
        ctx.bus_address = bus.address
        app = Svirac(desktop, svirac, workdir)
        ctx.bus = connect(bus.address)
        wait_until(lambda: _answers(ctx.bus), 10, "svirac on the session bus", interval=0.1)
        # The baseline plays a file, so that the player's own parts are in memory already.
        open_call(ctx.bus, [ctx.tone])
        time.sleep(2.0)
        before = resident_kib(app.process.pid)
        prober = BusProbe(bus.address)
        prober.start()
        pinger = PingProbe(desktop.env["DISPLAY"], int(app.window["id"], 16))
        pinger.start()
        started = time.monotonic()
        try:
            CASES[name](ctx)
        except GLib.Error as error:
            ctx.notes.append(f"call failed: {error.message[:80]}")
        most, total = settle(app, prober, started)
        prober.running = pinger.running = False
        prober.join(timeout=35)
        pinger.join(timeout=65)
        up = app.process.poll() is None
        after = resident_kib(app.process.pid) if up else 0
        result = {
            "up": "yes" if up else f"no (exit {app.process.returncode})",
            "longest": prober.longest if not prober.failed else None,
            "stall": pinger.longest if up else None,
            "boxes": f"{most} / {total}",
            "memory": f"{(after - before) / 1024:+.1f} MiB" if up else "-",
            "took": time.monotonic() - started,
            "notes": "; ".join(ctx.notes + ([f"read failed: {prober.failed[:60]}"]
                                            if prober.failed else [])),
        }
        app.close()
        return result


def _answers(bus):
    try:
        get_property(bus, "PlaybackStatus", 1000)
        return True
    except GLib.Error:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--svirac", action="append", required=True)
    parser.add_argument("--only", nargs="*", choices=sorted(CASES))
    args = parser.parse_args()
    print("| case | build | up | longest bus answer | longest window stall | boxes at once / in all "
          "| memory after | notes |")
    print("|---|---|---|---|---|---|---|---|")
    for name in args.only or CASES:
        for svirac in args.svirac:
            workdir = tempfile.mkdtemp(prefix="doors-")
            try:
                r = run_case(name, svirac, workdir)
            except Failure as failure:
                r = {"up": f"case failed: {failure}", "longest": None, "stall": None, "boxes": "-",
                     "memory": "-", "notes": "", "took": 0}
            longest, stall = (f"{1000 * r[key]:.0f} ms" if r[key] is not None else "-"
                              for key in ("longest", "stall"))
            print(f"| {name} | {svirac} | {r['up']} | {longest} | {stall} | {r['boxes']} | "
                  f"{r['memory']} | {r['notes']} |", flush=True)
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
