#!/usr/bin/python3
"""End-to-end cases for files that reach svirac from outside its window: the command line, a
second start, a drop through the X11 drag-and-drop protocol from another process, the media
keys' OpenUri (playerctl) and the desktop's launcher (gio open) after a per-user install.

Usage: open_files.py --svirac PATH --artifacts DIR --cmake CMAKE --build-dir DIR CASE
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse
import os
import shutil
import signal
import subprocess
import time
import urllib.parse

from audio import describe
from desktop import Failure, Svirac, text_width, wait_until
from svirac_acceptance import list_shows, plays, press_ok, run_case

HERE = os.path.dirname(os.path.abspath(__file__))
BUS_NAME = "io.github.svirac.svirac"


def start_with(case, arguments, cwd=None, launcher=None):
    case.app = Svirac(case.desktop, case.svirac_path, case.workdir, arguments, cwd, launcher)
    return case.app


def hand_over(case, arguments, cwd=None, env=None):
    """A second start with `arguments`: it must end at once with exit code 0, showing no window
    of its own. Returns how long it ran, in seconds."""
    windows = len(case.desktop.visible_windows())
    started = time.monotonic()
    result = subprocess.run([case.svirac_path, *arguments], cwd=cwd, env=env or case.desktop.env,
                            capture_output=True, timeout=20)
    took = time.monotonic() - started
    if result.returncode != 0:
        raise Failure(f"the second start ended with exit code {result.returncode}: "
                      f"{result.stderr[:500]!r}")
    if len(case.desktop.visible_windows()) != windows:
        raise Failure("the second start showed a window")
    return took


def bus_owner_pid(case):
    result = case.bus.run(["gdbus", "call", "--address", case.bus.address, "--dest",
                           "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                           BUS_NAME])
    if result.returncode != 0:
        return None
    return int(result.stdout.strip().strip("(),").split()[-1])


def running(executable):
    """The processes that run `executable`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == executable:
                found.append(int(pid))
        except OSError:
            pass
    return found


def heard_in_order(case, listener, order, lengths, timeout):
    """Waits until the tracks `order` (indices), of `lengths` seconds, have been heard one after
    the other, none cut short: each next track starts after the whole of the one before. A
    dropout of the recording, or a slow change, on a loaded machine is allowed for."""
    longest = max(lengths)
    heard = plays(case.wait_heard(listener, lambda h: len(plays(h, longest)) >= len(order),
                                  timeout, f"{len(order)} tracks to be heard"), longest)
    labels = [label for label, _, _ in heard[:len(order)]]
    if labels != order:
        raise Failure(f"expected {[case.names[i] for i in order]}; heard: "
                      f"{describe(heard, case.names)}")
    for (_, start, _), (_, following, _), seconds in zip(heard, heard[1:len(order)], lengths):
        if not seconds - 0.25 <= following - start <= seconds + 0.6:
            raise Failure(f"a track of {seconds} s was followed after {following - start:.2f} s: "
                          f"{describe(heard, case.names)}")
    return heard


def named_tone(case, name, frequency, seconds):
    """A tone file whose name may hold any bytes (the list shows its name decoded)."""
    plain = case.tone(f"tone{len(case.names)}.wav", frequency, seconds)
    path = os.path.join(os.fsencode(os.path.dirname(plain)), name)
    os.rename(plain, path)
    case.names[-1] = os.fsdecode(name)
    return path


def case_command_line(case):
    """`svirac a.mp3 b.wav` on a fresh start plays a then b; the same while it plays hands two
    more files to it (one of them, and one of the first, named with a byte that is not UTF-8),
    which follow without a break."""
    # b is long enough that the second start comes while a or b plays, on a loaded machine too.
    lengths = [1.5, 8.0, 1.5, 1.5]
    music = os.path.join(case.workdir, "music")
    case.tone("a.mp3", 500, lengths[0])
    named_tone(case, b"b\xe9.wav", 800, lengths[1])
    case.tone("c.mp3", 1100, lengths[2])
    named_tone(case, b"d\xfe.wav", 1400, lengths[3])
    case.start_session_bus()
    listener = case.listen()
    # Relative paths, from the caller's working folder.
    app = start_with(case, ["a.mp3", b"b\xe9.wav"], cwd=music)
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 8,
                    "a.mp3 after the start")
    wait_until(lambda: bus_owner_pid(case) == app.process.pid, 5,
               f"svirac to own {BUS_NAME} on the bus")
    took = hand_over(case, ["c.mp3", b"d\xfe.wav"], cwd=music)
    print(f"the second start handed its two files over and ended in {took * 1000:.0f} ms")
    heard_in_order(case, listener, [0, 1, 2, 3], lengths, 25)
    if app.process.poll() is not None or bus_owner_pid(case) != app.process.pid:
        raise Failure("the first svirac no longer owns the bus name")
    list_shows(case, ["a.mp3", "b\ufffd.wav", "c.mp3", "d\ufffd.wav"])


def case_two_at_once(case):
    """Two starts at once, as a file manager opening two files: one player, with both files."""
    one = case.tone("one.wav", 500, 3.0)
    two = case.tone("two_two.wav", 900, 3.0)
    bus = case.start_session_bus()
    starts = [case.desktop.spawn([case.svirac_path, path], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL) for path in (one, two)]
    ended = wait_until(lambda: [p for p in starts if p.poll() is not None], 20,
                       "one of the two starts to hand over and end")
    if len(ended) != 1 or ended[0].returncode != 0:
        raise Failure(f"expected one start to end with exit code 0; ended: "
                      f"{[(p.pid, p.returncode) for p in ended]}")
    player = next(p for p in starts if p is not ended[0])
    wait_until(lambda: bus_owner_pid(case) == player.pid, 5, "the other start to own the name")
    case.app = Svirac(case.desktop, case.svirac_path, case.workdir, launcher=["true"])
    case.app.process = player
    # Both files, in the order the two starts reached the bus: the second may come a little after
    # the window shows.
    expected = sorted(text_width(os.path.basename(path)) for path in (one, two))
    lines = []

    def both_listed():
        nonlocal lines
        lines = case.app.list_lines("two-starts")
        widths = sorted(right - left + 1 for left, right in lines)
        return len(lines) == 2 and all(abs(w - e) <= 4 for w, e in zip(widths, expected))
    try:
        wait_until(both_listed, 10, "both files in the list", interval=0.2)
    except Failure:
        raise Failure(f"the list shows lines {lines}, expected one.wav and two_two.wav") from None
    if not bus.name_owned():
        raise Failure("the player is not on the bus as a media player")


def case_many_files(case):
    """101 files on one command line: 100 lines and one message."""
    music = os.path.join(case.workdir, "music")
    first = case.tone("t000.wav", 500, 1.0)
    names = [f"t{i:03d}.wav" for i in range(99)] + ["last_one_listed.wav",
                                                    "the_hundred_and_first_of_them.wav"]
    for name in names[1:]:
        os.link(first, os.path.join(music, name))
    app = start_with(case, names, cwd=music)
    box = app.wait_for_box(10)
    press_ok(case, app, box)
    app.settled()
    if app.other_windows():
        raise Failure("a second message came after OK")
    # Scrolled to its end (by the wheel, which selects nothing), the list's last line is the
    # 100th file.
    x, y = app.on_screen(app.LIST[0] + 100, app.LIST[1] + 100)
    case.desktop.x("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "50",
                   "--delay", "10", "5")
    expected = text_width(names[99])
    last = None

    def last_line_is_the_100th():
        nonlocal last
        lines = app.list_lines("list-end", scroll_bar=True)
        last = lines[-1][1] - lines[-1][0] + 1 if lines else None
        return last is not None and abs(last - expected) <= 4
    try:
        wait_until(last_line_is_the_100th, 10, "the list to scroll to its end", interval=0.2)
    except Failure:
        raise Failure(f"the list's last line is {last} px wide, expected the 100th file "
                      f"{names[99]} ({expected} px)") from None


def case_drop(case):
    """A folder and a file dropped on the window through XDND from another process: the folder's
    MP3 and WAV files directly inside it, in name order, then the file; playback starts."""
    seconds = 1.0
    album = os.path.join(case.workdir, "music", "album")
    os.makedirs(os.path.join(album, "sub"))
    for name, frequency in (("b.wav", 800), ("a.mp3", 500)):
        shutil.move(case.tone(name, frequency, seconds), os.path.join(album, name))
    case.names = ["a.mp3", "b.wav"]
    case.frequencies = [500, 800]
    single = case.tone("single.wav", 1100, seconds)
    shutil.copy(single, os.path.join(album, "sub", "deeper.wav"))
    open(os.path.join(album, "notes.txt"), "w").close()
    app = start_with(case, [])
    listener = case.listen()
    x, y = app.on_screen(120, 150)  # over the list
    uris = ["file://" + urllib.parse.quote(path) for path in (album, single)]
    result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "xdnd_source.py"),
                             app.window["id"], str(x), str(y), *uris],
                            env=case.desktop.env, capture_output=True, text=True, timeout=20)
    if result.returncode != 0:
        raise Failure(f"the drop failed: {result.stderr.strip()}")
    # Nothing played: the drop starts playback. (The order of play is the command line's case.)
    case.wait_heard(listener, lambda h: len(h) > 0, 8, "a track after the drop")
    list_shows(case, ["a.mp3", "b.wav", "single.wav"])


def case_playerctl_open(case):
    """`playerctl open file://...` adds the file and plays it."""
    path = case.tone("opened.wav", 700, 2.0)
    bus = case.start_session_bus()
    app = start_with(case, [])
    wait_until(bus.name_owned, 10, "svirac to take its MPRIS name")
    listener = case.listen()
    result = bus.run(["playerctl", "--player=svirac", "open",
                      "file://" + urllib.parse.quote(path)])
    if result.returncode != 0:
        raise Failure(f"playerctl open failed: {result.stderr.strip()}")
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 6,
                    "opened.wav after playerctl open")
    list_shows(case, ["opened.wav"])
    if app.process.poll() is not None:
        raise Failure("svirac ended")


def case_open_with(case, cmake, build_dir):
    """After a per-user install into a fresh prefix, with svirac the handler for audio/mpeg:
    `gio open` starts it and the file is heard; a second `gio open` adds its file to the same
    process while the first plays on."""
    # The first is long enough that the second open comes while it plays, on a loaded machine too.
    lengths = [8.0, 2.0]
    first = case.tone("first.mp3", 500, lengths[0])
    second = case.tone("second.mp3", 900, lengths[1])
    home = os.path.join(case.workdir, "user")
    prefix = os.path.join(home, ".local")
    env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], env=env, check=True,
                   capture_output=True, timeout=60)
    case.start_session_bus()
    env = dict(case.desktop.env, HOME=home, XDG_DATA_HOME=os.path.join(prefix, "share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_DIRS="/usr/share",
               PATH=os.path.join(prefix, "bin") + ":" + os.environ.get("PATH", "/usr/bin"))
    os.makedirs(env["XDG_CONFIG_HOME"])
    subprocess.run(["gio", "mime", "audio/mpeg", "svirac.desktop"], env=env, check=True,
                   capture_output=True, timeout=20)
    case.desktop.env = env
    listener = case.listen()
    app = start_with(case, [], launcher=["gio", "open", first])
    case.wait_heard(listener, lambda h: any(label == 0 for label, _, _ in h), 8,
                    "first.mp3 after gio open")
    owner = wait_until(lambda: bus_owner_pid(case), 5, f"svirac to own {BUS_NAME}")
    opened = subprocess.run(["gio", "open", second], env=env, capture_output=True, timeout=20)
    if opened.returncode != 0:
        raise Failure(f"the second gio open failed: {opened.stderr[:300]!r}")
    try:
        heard_in_order(case, listener, [0, 1], lengths, 20)
        if bus_owner_pid(case) != owner:
            raise Failure("another svirac owns the bus name after the second open")
        list_shows(case, ["first.mp3", "second.mp3"])
        processes = running(os.path.join(prefix, "bin", "svirac"))
        if processes != [owner]:
            raise Failure(f"svirac processes: {processes}, expected only {owner}")
    finally:
        os.kill(owner, signal.SIGTERM)


CASES = {
    "command_line": case_command_line,
    "two_at_once": case_two_at_once,
    "many_files": case_many_files,
    "drop": case_drop,
    "playerctl_open": case_playerctl_open,
    "open_with": case_open_with,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--svirac", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--gst-registry")
    parser.add_argument("--cmake")
    parser.add_argument("--build-dir")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.case == "open_with":
        return run_case(args, lambda case: case_open_with(case, args.cmake, args.build_dir))
    return run_case(args, CASES[args.case])


if __name__ == "__main__":
    sys.exit(main())
