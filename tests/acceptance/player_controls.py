#!/usr/bin/python3
"""The desktop's player controls on svirac, through clients that nobody here wrote: playerctl sets
and reads the two options, seeks and reads the tags; a bus monitor sees Seeked; the sound server
lists the stream with the program's name, icon and role; a stand-in desktop portal sees the
suspend inhibited while a track plays. The real program on a private Xvfb, PulseAudio and session
bus, heard through a recording, as in svirac_acceptance.py.

Usage: player_controls.py --svirac PATH --artifacts DIR CASE
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import os  # noqa: E402
import re  # noqa: E402
import subprocess  # noqa: E402
import threading  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
import audio  # noqa: E402
import svirac_acceptance  # noqa: E402
from audio import RECORD_RATE, Sweep, describe  # noqa: E402
from desktop import Failure, wait_until  # noqa: E402
from session_bus import PLAYER, int64_of  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def playerctl(bus, *args, check=True):
    """Runs playerctl on svirac over the case's bus; its output."""
    result = bus.run(["playerctl", "--player=svirac", *args])
    if check and result.returncode != 0:
        raise Failure(f"playerctl {' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout.strip()


def wait_playerctl(bus, args, expected, what, timeout=3):
    try:
        wait_until(lambda: playerctl(bus, *args) == expected, timeout, what)
    except Failure:
        raise Failure(f"playerctl {' '.join(args)} gives {playerctl(bus, *args)!r}, expected "
                      f"{expected!r} ({what})") from None


def started_on(case, bus):
    """The program, started on the case's bus, once it has its name there."""
    app = case.start()
    wait_until(bus.name_owned, 10, "svirac to take its name on the bus")
    return app


def case_controls_options(case):
    """`playerctl loop Track` checks "Ponavljaj" on screen (read over accessibility, as a screen
    reader reads it) and the track repeats; `shuffle On` checks "Koristi slucajni izbor"; a click
    on either box is what playerctl reads next."""
    import accessibility
    from accessibility import Atspi

    seconds = 1.3
    first = case.tone("first.wav", 500, seconds)
    second = case.tone("second.mp3", 1100, seconds)
    bus = case.start_session_bus(activation=True)
    accessibility.enable_accessibility(bus.address)
    app = started_on(case, bus)
    window = accessibility.application(app.process.pid, 15)

    def checked(name):
        box = accessibility.find(window, [Atspi.Role.CHECK_BOX], name)
        if box is None:
            raise Failure(f"no check box {name!r} on the accessibility bus")
        return box.get_state_set().contains(Atspi.StateType.CHECKED)

    for path in (first, second):
        app.add_file(path)
    if checked("Ponavljaj") or checked("Koristi slucajni izbor"):
        raise Failure("a check box is checked at start")
    for args, expected in ((["loop"], "Playlist"), (["shuffle"], "Off")):
        wait_playerctl(bus, args, expected, "at start")

    playerctl(bus, "loop", "Track")
    wait_until(lambda: checked("Ponavljaj"), 3, '"Ponavljaj" to be checked after loop Track')
    wait_playerctl(bus, ["loop"], "Track", "after loop Track")
    listener = case.listen()
    app.click(app.PLAY)
    begin = case.onset(listener.start, 5, "the first track after Play")
    case.wait_recorded(case.later(begin, 3.2 * seconds))
    heard = listener.heard()
    first_heard = sum(end - start for label, start, end in heard if label == 0)
    if any(label != 0 for label, _, _ in heard) or first_heard < 3 * seconds:
        raise Failure(f"with loop Track the first track should sound on and on; heard: "
                      f"{describe(heard, case.names)}")
    print(f"loop Track: the {seconds} s track sounded {first_heard:.2f} s, nothing else")

    playerctl(bus, "shuffle", "On")
    wait_until(lambda: checked("Koristi slucajni izbor"), 3,
               '"Koristi slucajni izbor" to be checked after shuffle On')
    wait_playerctl(bus, ["shuffle"], "On", "after shuffle On")
    if not checked("Ponavljaj"):
        raise Failure('shuffle On cleared "Ponavljaj"')

    app.click(app.REPEAT)
    wait_playerctl(bus, ["loop"], "Playlist", 'after a click on "Ponavljaj"')
    app.click(app.RANDOM)
    wait_playerctl(bus, ["shuffle"], "Off", 'after a click on "Koristi slucajni izbor"')
    if checked("Ponavljaj") or checked("Koristi slucajni izbor"):
        raise Failure("a box stayed checked after its click")


# 28 s of a steady tone, then a sweep: from 28 s on, the frequency heard tells the time.
SWEEP_FROM = 28.0
SWEEP = Sweep(400, 1900, 6.0)


def make_timed_track(path):
    tone, sweep = path + ".tone.wav", path + ".sweep.wav"
    audio.make_tone(tone, 300, SWEEP_FROM)
    audio.make_sweep(sweep, SWEEP.start_hz, SWEEP.end_hz, SWEEP.seconds)
    subprocess.run(["sox", tone, sweep, path], check=True, capture_output=True, timeout=30)
    os.remove(tone)
    os.remove(sweep)


def seeked(monitor):
    """The positions (µs) of the Seeked signals seen so far."""
    return [int(m[1]) for line in monitor.seen()
            if (m := re.search(r"\.Player\.Seeked \(int64 (-?\d+),\)", line))]


def case_controls_seek(case):
    """A press on the bar is followed by Seeked on the bus; `playerctl position 30` goes on from
    30 s of the track at once, and Seeked follows that too."""
    path = case.file("timed.wav", make_timed_track)
    bus = case.start_session_bus()
    app = started_on(case, bus)
    app.add_file(path)
    monitor = bus.monitor(case.desktop)
    start = case.recorder.count()
    app.click(app.PLAY)
    begin = case.onset(start, 5, "the track to start after Play")
    case.wait_recorded(case.later(begin, 0.5))
    if seeked(monitor):
        raise Failure(f"Seeked before any jump: {monitor.seen()}")

    x = app.BAR_WIDTH // 4
    app.press_bar(x)
    wait_until(lambda: seeked(monitor), 3, "Seeked after a press on the bar")
    expected_us = round(x / app.BAR_WIDTH * (SWEEP_FROM + SWEEP.seconds) * 1000) * 1000
    if abs(seeked(monitor)[0] - expected_us) > 1000:
        raise Failure(f"Seeked says {seeked(monitor)[0]} µs after the press, expected "
                      f"{expected_us} µs")

    playerctl(bus, "position", "30")
    returned = case.recorder.count()

    def sweep_heard():
        samples = case.recorder.samples()
        return next((round(t * RECORD_RATE) for t, p in
                     SWEEP.positions(samples, returned, len(samples)) if p is not None), None)
    first = wait_until(sweep_heard, 3, "the sound from 30 s of the track")
    at = SWEEP_FROM + case.sweep_position_from(SWEEP, first)
    took = (first - returned) / RECORD_RATE
    print(f"position 30: went on at {at:.3f} s of the track, heard {1000 * took:.0f} ms after "
          f"playerctl returned")
    if abs(at - 30.0) > 0.1:
        raise Failure(f"after position 30 the track went on at {at:.3f} s (+-0.1 s)")
    if took > 1.0:
        raise Failure(f"the sound from 30 s came {took:.2f} s after playerctl returned")
    wait_until(lambda: len(seeked(monitor)) == 2, 3, "Seeked after position 30")
    if abs(seeked(monitor)[1] - 30_000_000) > 1000:
        raise Failure(f"Seeked says {seeked(monitor)[1]} µs after position 30")
    # Position is what is heard: on from 30 s.
    position = float(playerctl(bus, "position"))
    if not 30.0 <= position < 32.0:
        raise Failure(f"playerctl position gives {position} s after position 30")


def make_tagged_mp3(path):
    wav = path + ".wav"
    audio.make_tone(wav, 700, 3.0)
    subprocess.run(["lame", "--quiet", "-b", "192", "--tt", "Kolo", "--ta", "Ana Bekuta", "--tl",
                    "Ravnica", wav, path], check=True, capture_output=True, timeout=30)
    os.remove(wav)


def case_controls_metadata(case):
    """playerctl reads the artist, album and title of a tagged MP3 and the file name of an untagged
    WAV; the sound server lists the stream with the program's name, its icon name and the role
    music, and under the playing track's title (else its file name), which changes at Next. Without
    a desktop portal on the bus, nothing is said about it."""
    tagged = case.file("tagged.mp3", make_tagged_mp3)
    plain = case.tone("plain tone.wav", 500, 3.0)
    bus = case.start_session_bus()
    app = started_on(case, bus)
    for path in (tagged, plain):
        app.add_file(path)
    fields = ["metadata", "--format", "{{xesam:artist}}|{{xesam:album}}|{{xesam:title}}"]

    start = case.recorder.count()
    playerctl(bus, "play")
    case.onset(start, 5, "the tagged track after playerctl play")
    wait_playerctl(bus, fields, "Ana Bekuta|Ravnica|Kolo", "the tagged MP3")
    url = playerctl(bus, "metadata", "xesam:url")
    if url != "file://" + tagged:
        raise Failure(f"xesam:url is {url!r}, expected {'file://' + tagged!r}")

    expected = {"application.name": app.title, "application.icon_name": "svirac",
                "application.id": "svirac", "media.role": "music"}

    def expect_stream(name, what):
        wanted = {**expected, "media.name": name}
        try:
            wait_until(lambda: case.desktop.stream_properties(wanted) == wanted, 3, what)
        except Failure:
            raise Failure(f"{what}: the sound server lists the stream with "
                          f"{case.desktop.stream_properties(wanted)}, expected {wanted}") from None
        print(f"sink input, {what}: {case.desktop.stream_properties(wanted)}")

    expect_stream("Kolo", "the tagged MP3 playing")
    playerctl(bus, "next")
    wait_playerctl(bus, fields, "||plain tone.wav", "the untagged WAV")
    expect_stream("plain tone.wav", "after Next, the untagged WAV playing")

    app.click(app.EXIT)
    if app.exit_code(3.0) != 0:
        raise Failure("svirac did not end with exit code 0 after 'Izadji'")
    app.log.flush()
    with open(os.path.join(case.workdir, "svirac.log"), "rb") as log:
        said = log.read()
    if said:
        raise Failure(f"svirac wrote without a desktop portal: {said[:500]!r}")


class StandInPortal:
    """stand_in_portal.py on the case's bus: the requests it has seen, as its lines."""

    def __init__(self, desktop, bus):
        self.process = desktop.spawn(["/usr/bin/python3", os.path.join(HERE, "stand_in_portal.py")],
                                     env=bus.env, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: "ready" in self.seen(), 10, "the stand-in portal to take its name")

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self.lines.append(line.strip())

    def seen(self):
        with self._lock:
            return list(self.lines)

    def settled(self, bus, app):
        """Waits until the portal has seen all that the program asked of it so far: two
        property reads from the program (its requests before an answer reach the bus first) while
        it runs, then a call that the portal answers after every call before it."""
        if app.process.poll() is None:
            bus.get(PLAYER, "PlaybackStatus")
            bus.get(PLAYER, "PlaybackStatus")
        result = bus.run(["gdbus", "call", "--address", bus.address, "--dest",
                          "org.freedesktop.portal.Desktop", "--object-path",
                          "/org/freedesktop/portal/desktop", "--method", "io.github.svirac.Test.Sync"])
        if result.returncode != 0:
            raise Failure(f"the stand-in portal did not answer: {result.stderr.strip()}")

    def requests(self):
        """(flags, handle) of every inhibit request, and the handles closed."""
        inhibits = [(int(line.split()[1]), line.split()[2]) for line in self.seen()
                    if line.startswith("inhibit ")]
        closes = [line.split()[1] for line in self.seen() if line.startswith("close ")]
        return inhibits, closes


def track_ended_and_started_again(bus, seconds):
    """Waits until the playing track, of `seconds`, has played on past the middle and then
    started again from its beginning (the position falls back)."""
    furthest = 0

    def started_again():
        nonlocal furthest
        position = int64_of(bus.get(PLAYER, "Position"))
        if furthest > seconds * 1e6 / 2 and position < furthest - seconds * 1e6 / 3:
            return True
        furthest = max(furthest, position)
        return False
    wait_until(started_again, seconds + 10, "the track to end and start again", interval=0.1)


def case_controls_sleep(case):
    """While a track plays, one inhibit request (suspend only) stands at the desktop portal; Pause,
    Stop and exit withdraw it, and a track change while playing leaves it."""
    path = case.tone("sleep.wav", 500, 1.5)
    bus = case.start_session_bus()
    portal = StandInPortal(case.desktop, bus)
    app = started_on(case, bus)
    app.add_file(path)

    def expect(inhibits, closes, what):
        try:
            wait_until(lambda: tuple(map(len, portal.requests())) == (inhibits, closes), 3, what)
        except Failure:
            raise Failure(f"{what}: the portal saw {portal.seen()[1:]}") from None
        portal.settled(bus, app)  # and nothing more comes of it
        requests, closed = portal.requests()
        if (len(requests), len(closed)) != (inhibits, closes):
            raise Failure(f"{what}: the portal saw {portal.seen()[1:]}")
        if any(flags != 4 for flags, _ in requests):
            raise Failure(f"an inhibit request asks for more than suspend: {requests}")
        if closed != [handle for _, handle in requests[:closes]]:
            raise Failure(f"{what}: closed {closed}, requested {requests}")

    expect(0, 0, "before Play")
    start = case.recorder.count()
    app.click(app.PLAY)
    case.onset(start, 5, "the track after Play")
    expect(1, 0, "after Play")
    app.click(app.PAUSE)
    expect(1, 1, "after Pause")
    app.click(app.PAUSE)
    expect(2, 1, "after the second Pause (resumed)")
    app.click(app.STOP)
    expect(2, 2, "after Stop")
    app.click(app.PLAY)
    expect(3, 2, "after Play again")
    app.click(app.NEXT)
    track_ended_and_started_again(bus, 1.5)
    expect(3, 2, "after Next and a track's end while playing")
    app.click(app.EXIT)
    if app.exit_code(3.0) != 0:
        raise Failure("svirac did not end with exit code 0 after 'Izadji'")
    expect(3, 3, "after 'Izadji'")
    print("portal saw: " + "; ".join(portal.seen()[1:]))


CASES = {
    "controls_options": case_controls_options,
    "controls_seek": case_controls_seek,
    "controls_metadata": case_controls_metadata,
    "controls_sleep": case_controls_sleep,
}

if __name__ == "__main__":
    sys.exit(svirac_acceptance.main(CASES, {}))
