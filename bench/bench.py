#!/usr/bin/env python3
"""Measures the real svirac on a private Xvfb and PulseAudio and prints a table: median and
min-max of each figure next to a reference measured in the same run. Passes or fails nothing.

Usage: bench.py --build DIR [--runs N]   (bench/run builds DIR and calls this)
"""

import sys

sys.dont_write_bytecode = True

import argparse
import contextlib
import math
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time
import wave
from array import array
from operator import mul

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "acceptance"))

import audio  # noqa: E402
from desktop import Desktop, Failure, Recorder, Svirac, wait_until  # noqa: E402
from session_bus import SessionBus  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def sleeps(pid):
    """Times each thread of the process has gone to sleep so far (each sleep ends in a wake-up),
    by thread id."""
    counts = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        counts[task] = int(line.split()[1])
        except FileNotFoundError:  # the thread ended meanwhile
            pass
    return counts


def wakeups_per_second(pids, seconds=10):
    """Wake-ups a second of each process in `pids`, over the same `seconds`. A thread that ends
    meanwhile is not counted; one that starts is counted whole."""
    before, t0 = [sleeps(pid) for pid in pids], time.monotonic()
    time.sleep(seconds)
    after, elapsed = [sleeps(pid) for pid in pids], time.monotonic() - t0
    return [sum(count - old.get(task, 0) for task, count in new.items()) / elapsed
            for old, new in zip(before, after)]


def wait_for_sound(recorder, start, who, timeout=10):
    wait_until(lambda: audio.rms(recorder.samples(start)[-320:]) > audio.SILENCE_RMS, timeout,
               f"{who} to sound")


def measure_playing(pid, rss, cpu=None):
    """Resident set after 20 s of playing; with cpu, also the share of a core over 30 s."""
    cpu0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(20)
    rss.append(rss_mib(pid))
    if cpu is not None:
        time.sleep(10)
        cpu.append(100 * (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0))


# Peak of the bench's noise tracks; a recorded sample matches a track's own within a tenth of it.
NOISE_PEAK = 12000


def write_noise(path, frames, seed, rate):
    """Writes `frames` of noise from `seed` as a stereo WAV (both channels alike) and returns its
    samples: no two tracks, nor two places in one, sound alike."""
    generator = random.Random(seed)
    mono = array("h", (generator.randint(-NOISE_PEAK, NOISE_PEAK) for _ in range(frames)))
    stereo = array("h", bytes(4 * frames))
    stereo[0::2] = stereo[1::2] = mono
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(stereo.tobytes())
    return mono


def matches(samples, track, track_start, index, gain=1.0):
    """Whether the recording holds `track` (whose first sample would sit at `track_start`), heard
    at `gain`, at `index`: five samples in a row within a tenth of the track's peak."""
    for k in range(index, index + 5):
        if not (0 <= k < len(samples) and 0 <= k - track_start < len(track)) or \
                abs(samples[k] - gain * track[k - track_start]) > 0.1 * NOISE_PEAK * gain:
            return False
    return True


def find_track(samples, probe, position, span):
    """Where `probe` (a piece of a track) sits in `samples`, searched from `position` over `span`
    samples, at whatever volume it is heard: (index, gain) of the first place that correlates
    with it above 0.9, or None."""
    n = len(probe)
    energy = sum(map(mul, probe, probe))
    signs = [sample > 0 for sample in probe[:8]]
    for at in range(position, min(len(samples) - n, position + span)):
        # Cheap pre-check on the signs of eight samples before the full products.
        if (samples[at] > 0) != signs[0] or (samples[at + 1] > 0) != signs[1] or \
                [sample > 0 for sample in samples[at + 2:at + 8]] != signs[2:]:
            continue
        window = samples[at:at + n]
        power = sum(map(mul, window, window))
        dot = sum(map(mul, window, probe))
        if power and dot / math.sqrt(energy * power) > 0.9:
            return at, dot / energy
    return None


def changes_heard(samples, tracks, rate):
    """For each change from one of `tracks` (their samples, in playing order) to the next, as the
    recording holds it: (silence between them, start of the next lost, end of the previous
    missing) in ms, or None where either track was not found."""
    probe = rate // 50
    head, span = int(0.4 * rate), len(samples)
    # Per track: recording index of its first and last sample heard, and samples of its start
    # lost and of its end missing.
    heard = []
    position = 0
    for track in tracks:
        tail = len(track) - int(0.3 * rate) - probe
        # The start is placed by a piece 400 ms in and the end by one 300 ms before it, so that
        # what is lost at either end, or a stall between, does not move the other.
        at_head = find_track(samples, track[head:head + probe], position, span)
        at_tail = at_head and find_track(samples, track[tail:tail + probe], at_head[0], span)
        if not at_tail:
            heard.append(None)
            continue
        start, gain = at_head[0] - head, at_head[1]
        first = next((i for i in range(head) if matches(samples, track, start, start + i, gain)),
                     head)
        end, gain = at_tail[0] - tail, at_tail[1]
        last = next((i for i in range(len(track) - 1, tail, -1)
                     if matches(samples, track, end, end + i - 4, gain)), tail)
        heard.append((start + first, end + last, first, len(track) - 1 - last))
        position, span = at_tail[0] + probe, 10 * rate
    return [None if before is None or after is None else
            tuple(1000 * n / rate for n in (max(0, after[0] - before[1] - 1), after[2], before[3]))
            for before, after in zip(heard, heard[1:])]


def summary(values, unit, digits=1):
    if not values:
        return "n/a"
    fmt = f"{{:.{digits}f}}"
    return (f"{fmt.format(statistics.median(values))} {unit} "
            f"({fmt.format(min(values))}-{fmt.format(max(values))}, n={len(values)})")


class PlayerOnBus:
    """A player on a session bus of its own, driven through its D-Bus interface by dbus-send;
    `launch(bus)` starts it and returns once it answers there."""

    def __init__(self, desktop, workdir):
        self.desktop = desktop
        self.workdir = workdir

    def __enter__(self):
        self.bus = SessionBus(self.desktop, self.workdir)
        self.player = self.launch(self.bus)
        return self

    def __exit__(self, *exc):
        self.player.terminate()
        self.player.wait(5)
        self.bus.daemon.terminate()
        self.bus.daemon.wait(5)
        self.bus.close()

    def command(self, method):
        self.send(method, "--print-reply")

    def play(self):
        """Play, as a click is timed: from the start of a small command-line client that sends
        the one request (dbus-send here, xdotool for svirac's clicks), not waiting for a reply."""
        self.send("Play")

    def send(self, method, *options):
        self.bus.run(["dbus-send", "--type=method_call", *options, "--dest=" + self.BUS_NAME,
                      self.OBJECT, f"{self.INTERFACE}.{method}"])


class Audacious(PlayerOnBus):
    """A fresh headless Audacious (no settings kept from an earlier start) with `track` in its
    list, driven as audtool drives it."""

    BUS_NAME = "org.atheme.audacious"
    OBJECT = "/org/atheme/audacious"
    INTERFACE = BUS_NAME

    def __init__(self, desktop, workdir, track):
        super().__init__(desktop, workdir)
        self.track = track

    def launch(self, bus):
        shutil.rmtree(os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "audacious"),
                      ignore_errors=True)
        player = self.desktop.spawn(["audacious", "-H"], env=bus.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: bus.run(["audtool", "version"]).returncode == 0, 20,
                   "Audacious to answer on its bus")
        bus.run(["audtool", "playlist-addurl", self.track])
        wait_until(lambda: bus.run(["audtool", "playlist-length"]).stdout.strip() == "1", 10,
                   "Audacious to list the track")
        return player


class SviracOnBus(PlayerOnBus):
    """svirac with `track` given on its command line, driven through its MPRIS interface."""

    BUS_NAME = "org.mpris.MediaPlayer2.svirac"
    OBJECT = "/org/mpris/MediaPlayer2"
    INTERFACE = "org.mpris.MediaPlayer2.Player"

    def __init__(self, desktop, workdir, executable, track):
        super().__init__(desktop, workdir)
        self.executable = executable
        self.track = track

    def launch(self, bus):
        player = self.desktop.spawn([self.executable, self.track], env=bus.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: bus.run(["dbus-send", "--print-reply", "--dest=" + self.BUS_NAME,
                                    self.OBJECT, "org.freedesktop.DBus.Peer.Ping"]
                                   ).returncode == 0, 20, "svirac to answer on its bus")
        return player


class Bench:
    def __init__(self, desktop, build, workdir, runs, earlier_build=None):
        self.desktop = desktop
        self.build = build
        self.workdir = workdir
        self.runs = runs
        self.svirac = os.path.join(build, "src", "svirac")
        # Another build of svirac (an earlier version), measured in turn with this one where a
        # figure is compared with what it was.
        self.earlier = os.path.join(earlier_build, "src", "svirac") if earlier_build else None
        self.rows = []

    def path(self, name):
        return os.path.join(self.workdir, name)

    def row(self, figure, ours, reference, target):
        self.rows.append((figure, ours, reference, target))
        print(f"  {figure}: {ours} | reference {reference}", flush=True)

    def start_app(self, executable=None):
        return Svirac(self.desktop, executable or self.svirac, self.workdir)

    def play_file(self, recorder, path, executable=None):
        """Starts svirac (or `executable`), adds `path`, presses Play and returns once the
        recording hears it."""
        app = self.start_app(executable)
        app.add_file(path)
        start = recorder.count()
        app.click(app.PLAY)
        wait_for_sound(recorder, start, "svirac")
        return app

    # --- start-up -------------------------------------------------------------------------

    def startup(self):
        timer = os.path.join(self.build, "bench", "map_wait_bench")
        bare = os.path.join(self.build, "bench", "bare_window_bench")
        times = {"svirac": [], "bare": []}
        for run in range(self.runs + 1):
            for name, program in (("svirac", self.svirac), ("bare", bare)):
                result = subprocess.run([timer, program], env=self.desktop.env, capture_output=True,
                                        text=True, timeout=60)
                if result.returncode != 0:
                    raise Failure(f"start-up of {name}: {result.stderr.strip()}")
                if run > 0:  # the first round only warms the caches
                    times[name].append(float(result.stdout))
        ratio = statistics.median(times["svirac"]) / statistics.median(times["bare"])
        self.row("start-up (exec to MapNotify)", summary(times["svirac"], "ms"),
                 "bare Qt window " + summary(times["bare"], "ms"),
                 f"ratio {ratio:.2f} (target <= 1.2)")

    # --- memory and CPU while playing -------------------------------------------------------

    def three_minute_mp3(self):
        track = self.path("three_minutes.mp3")
        if not os.path.exists(track):
            # A chord rather than one sine, so the decoder has some work to do.
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", track + ".wav",
                            "synth", "180", "sine", "220", "sine", "330", "sine", "440",
                            "vol", "0.3"], check=True, capture_output=True, timeout=120)
            subprocess.run(["lame", "--quiet", "-b", "192", track + ".wav", track], check=True,
                           timeout=300)
            os.remove(track + ".wav")
        return track

    def playing(self):
        track = self.three_minute_mp3()
        bare = os.path.join(self.build, "bench", "bare_window_bench")
        playbin_window = os.path.join(self.build, "bench", "playbin_window_bench")
        ours_rss, ours_cpu, bare_rss, ref_cpu, ref_rss, floor_rss = [], [], [], [], [], []
        earlier_rss = []
        for _ in range(self.runs):
            recorder = Recorder(self.desktop)
            app = self.play_file(recorder, track)
            measure_playing(app.process.pid, ours_rss, ours_cpu)
            app.close()
            if self.earlier:
                app = self.play_file(recorder, track, self.earlier)
                measure_playing(app.process.pid, earlier_rss)
                app.close()

            for argv, rss, cpu in (
                    (["gst-play-1.0", "--no-interactive", "-q", track], ref_rss, ref_cpu),
                    ([playbin_window, track], floor_rss, None)):
                start = recorder.count()
                player = self.desktop.spawn(argv, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                wait_for_sound(recorder, start, os.path.basename(argv[0]))
                measure_playing(player.pid, rss, cpu)
                player.terminate()
                player.wait(5)
            recorder.process.terminate()

            window = self.desktop.spawn([bare], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(3)
            bare_rss.append(rss_mib(window.pid))
            window.terminate()
            window.wait(5)
        extra = statistics.median(ours_rss) - statistics.median(bare_rss)
        self.row("memory (RSS after 20 s playing a 3-min 192 kbps MP3)", summary(ours_rss, "MiB"),
                 "bare Qt window " + summary(bare_rss, "MiB") +
                 f"; the same window playing through playbin {summary(floor_rss, 'MiB')}" +
                 f"; gst-play-1.0 {summary(ref_rss, 'MiB')}",
                 f"bare + {extra:.1f} MiB (target <= bare + 8 MiB); the playbin window: bare + "
                 f"{statistics.median(floor_rss) - statistics.median(bare_rss):.1f} MiB" +
                 (f"; the earlier build: {summary(earlier_rss, 'MiB')}, bare + "
                  f"{statistics.median(earlier_rss) - statistics.median(bare_rss):.1f} MiB"
                  if earlier_rss else ""))
        ratio = statistics.median(ours_cpu) / max(statistics.median(ref_cpu), 1e-9)
        self.row("CPU while playing (30 s, % of one core)", summary(ours_cpu, "%", 2),
                 "gst-play-1.0 " + summary(ref_cpu, "%", 2),
                 f"ratio {ratio:.2f} (target <= 1.2)")

    # --- wake-ups while playing and stopped -------------------------------------------------

    def sink_inputs(self):
        result = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.desktop.env,
                                capture_output=True, text=True, timeout=10)
        return len(result.stdout.splitlines())

    def wakeups(self):
        """Wake-ups a second of the player's process and of the sound server while a 3-minute
        MP3 plays (no recorder running), side by side with the reference players; then of svirac
        10 s after Stop, and whether its stream is still at the sound server."""
        track = self.three_minute_mp3()
        server = self.desktop.pulse.pid
        references = [("gst-play-1.0", ["gst-play-1.0", "--no-interactive", "-q", track])]
        if shutil.which("audacious"):
            references.append(("Audacious", ["audacious", "-H", track]))
        figures = {name: ([], []) for name in ["svirac"] + [name for name, _ in references]}
        idle_server, stopped, streams_after_stop = [], [], []
        for _ in range(self.runs):
            idle_server += wakeups_per_second([server])
            app = self.start_app()
            app.add_file(track)
            app.click(app.PLAY)
            wait_until(lambda: self.sink_inputs() > 0, 10, "svirac's stream")
            time.sleep(3)
            ours, theirs = wakeups_per_second([app.process.pid, server])
            figures["svirac"][0].append(ours)
            figures["svirac"][1].append(theirs)
            app.click(app.STOP)
            time.sleep(10)
            streams_after_stop.append(self.sink_inputs())
            stopped += wakeups_per_second([app.process.pid])
            app.close()
            for name, argv in references:
                player = self.desktop.spawn(argv, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
                wait_until(lambda: self.sink_inputs() > 0, 20, f"{name}'s stream")
                time.sleep(3)
                ours, theirs = wakeups_per_second([player.pid, server])
                figures[name][0].append(ours)
                figures[name][1].append(theirs)
                player.terminate()
                player.wait(5)
                wait_until(lambda: self.sink_inputs() == 0, 10, f"{name}'s stream to close")
        reference = "Audacious" if "Audacious" in figures else "gst-play-1.0"
        process, server_rates = figures["svirac"]
        ref_process, ref_server = figures[reference]
        self.row("wake-ups of the player's process while playing (10 s, per second)",
                 summary(process, "/s"),
                 "; ".join(f"{name} {summary(figures[name][0], '/s')}" for name, _ in references),
                 f"ratio to {reference} "
                 f"{statistics.median(process) / max(statistics.median(ref_process), 1e-9):.2f} "
                 f"(target <= 0.5)")
        self.row("wake-ups of the sound server while the player plays (10 s, per second)",
                 summary(server_rates, "/s"),
                 "; ".join(f"{name} {summary(figures[name][1], '/s')}" for name, _ in references) +
                 f"; no player {summary(idle_server, '/s')}",
                 f"ratio to {reference} "
                 f"{statistics.median(server_rates) / max(statistics.median(ref_server), 1e-9):.2f} "
                 f"(target <= 1)")
        self.row("10 s after Stop: svirac's wake-ups (per second, over 10 s) and streams left",
                 f"{summary(stopped, '/s')}; streams left {max(streams_after_stop)}",
                 "none", "target < 5/s and no stream")

    # --- track change -----------------------------------------------------------------------

    def track_change(self):
        rate = 44100
        tone, noise = self.path("tone.wav"), self.path("noise.wav")
        audio.make_tone(tone, 1000, 1.0, rate)
        noise_mono = write_noise(noise, rate, 7, rate)

        recorder = Recorder(self.desktop, rate=rate)
        app = self.start_app()
        app.add_file(tone)
        app.add_file(noise)
        start = recorder.count()
        app.click(app.PLAY)
        changes = 2 * self.runs + 1
        wait_until(lambda: recorder.count() - start > rate * (changes + 1.5), changes + 10,
                   "the playlist to play")
        app.close()
        samples = recorder.samples(start)
        recorder.process.terminate()

        gaps, losses = [], []
        probe = noise_mono[4410:4410 + 882]  # 100-120 ms into the noise track
        # Every place where the noise track begins: search near each expected start.
        position = 0
        for _ in range(changes):
            found = find_track(samples, probe, position, 3 * rate)
            if found is None:
                break
            onset, gain = found
            noise_start = onset - 4410  # where the noise file's first sample would sit
            # First recorded sample that belongs to the noise track (matches it closely).
            first = noise_start
            while first < onset and not matches(samples, noise_mono, noise_start, first, gain):
                first += 1
            losses.append(1000 * (first - noise_start) / rate)
            # Silence before it: samples near zero right before the noise begins.
            quiet = 0
            while first - quiet - 1 > 0 and abs(samples[first - quiet - 1]) < 150:
                quiet += 1
            gaps.append(1000 * max(0, quiet - 2) / rate)
            position = onset + rate  # on to the next noise track
        self.row("track change (silence between tracks, tone -> noise WAV)",
                 summary(gaps, "ms"), "0 ms (the limit)", "target < 25 ms")
        self.row("next track whole (start of the next track missing)", summary(losses, "ms"),
                 "0 ms", "target: nothing lost")

    # --- track changes on a busy machine ------------------------------------------------------

    def noise_tracks(self, count, rate):
        """`count` tracks of noise, each from its own seed and 1 to 2 s long, WAV and MP3 in turn:
        their paths, and the samples each should sound as (mono; an MP3's as GStreamer decodes
        it, encoder delay and all)."""
        paths, tracks = [], []
        for k in range(count):
            name = f"change{k:02d}"
            frames = rate + k * rate // max(1, count - 1)
            mono = write_noise(self.path(name + ".wav"), frames, 100 + k, rate)
            if k % 2:
                subprocess.run(["lame", "--quiet", "-b", "192", name + ".wav", name + ".mp3"],
                               cwd=self.workdir, check=True, timeout=60)
                # The names are the bench's own, so they can stand in the pipeline's text.
                subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={name}.mp3", "!",
                                "decodebin", "!", "audioconvert", "!", "audioresample", "!",
                                f"audio/x-raw,rate={rate},channels=1,format=S16LE", "!",
                                "filesink", f"location={name}.raw"],
                               cwd=self.workdir, env=self.desktop.env, check=True,
                               capture_output=True, timeout=60)
                with open(self.path(name + ".raw"), "rb") as raw:
                    mono = array("h", raw.read())
                name += ".mp3"
            else:
                name += ".wav"
            paths.append(self.path(name))
            tracks.append(mono)
        return paths, tracks

    def record_playlist(self, start_player, seconds, who, rate):
        """Records from before `start_player()` (which returns how to stop the player) until
        `seconds` after the player first sounds."""
        recorder = Recorder(self.desktop, rate=rate)
        start = recorder.count()
        stop = start_player()
        try:
            wait_for_sound(recorder, start, who, timeout=30)
            sounding = recorder.count()
            wait_until(lambda: recorder.count() - sounding > rate * (seconds + 1.5), seconds + 30,
                       f"{who} to play the tracks")
        finally:
            stop()
            recorder.process.terminate()
        return recorder.samples(start)

    def track_change_busy(self):
        """20 changes between short WAV and MP3 tracks given on the command line, while four busy
        loops keep both cores busy: per change, the silence between the tracks, the start of the
        next track lost and the end of the previous one missing, as the sound server played them."""
        rate, count = 44100, 21
        paths, tracks = self.noise_tracks(count, rate)
        seconds = sum(map(len, tracks)) / rate

        def svirac(executable):
            return lambda: Svirac(self.desktop, executable, self.workdir, arguments=paths).close

        def audacious():
            player = self.desktop.spawn(["audacious", "-H", *paths], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
            return lambda: (player.terminate(), player.wait(5))
        players = [("svirac", svirac(self.svirac))]
        if self.earlier:
            players.append(("the earlier build", svirac(self.earlier)))
        if shutil.which("audacious"):
            players.append(("Audacious", audacious))
        recordings = {name: [] for name, _ in players}
        loops = [self.desktop.spawn(["sh", "-c", "while :; do :; done"]) for _ in range(4)]
        began = time.monotonic()
        try:
            for _ in range(self.runs):
                for name, start_player in players:
                    try:
                        recordings[name].append(
                            self.record_playlist(start_player, seconds, name, rate))
                    except Failure as failure:
                        print(f"  {name} not measured: {failure}")
        finally:
            # What the loops took shows that the cores were busy throughout.
            busy = sum(cpu_seconds(loop.pid) for loop in loops) / (time.monotonic() - began)
            for loop in loops:
                loop.kill()
                loop.wait()

        kinds = [os.path.splitext(path)[1][1:].upper() for path in paths]
        changes = {name: [] for name in recordings}
        for name, runs in recordings.items():
            for samples in runs:
                found = changes_heard(samples, tracks, rate)
                changes[name] += [change for change in found if change is not None]
                for k, change in enumerate(found):
                    if change is None or any(change):
                        print(f"  {name}, change {k} -> {k + 1} ({kinds[k]} -> {kinds[k + 1]}): " +
                              ("a track not found" if change is None else
                               "silence {:.1f} ms, start lost {:.1f} ms, end missing {:.1f} ms"
                               .format(*change)))
        others = [name for name in changes if name != "svirac"]
        labels = ["silence between tracks", "start of the next track lost",
                  "end of the previous track missing"]
        for i, label in enumerate(labels):
            self.row(f"{count - 1} changes WAV <-> MP3 under 4 busy loops: {label}",
                     summary([change[i] for change in changes["svirac"]], "ms"),
                     "; ".join(f"{name} {summary([change[i] for change in changes[name]], 'ms')}"
                               for name in others), "target 0 ms")

        def worst(name):
            if not changes[name]:
                return "n/a"
            return ("silence {:.1f} ms, start lost {:.1f} ms, end missing {:.1f} ms"
                    .format(*max(changes[name], key=sum)))
        self.row(f"{count - 1} changes WAV <-> MP3 under 4 busy loops: the worst change",
                 worst("svirac"), "; ".join(f"{name} {worst(name)}" for name in others),
                 f"target 0 ms; the loops took {100 * busy / os.cpu_count():.0f} % of the "
                 f"{os.cpu_count()} cores")

    # --- seek latency -----------------------------------------------------------------------

    def seek(self):
        sweep = self.path("sweep20.wav")
        seconds = 20.0
        audio.make_sweep(sweep, 400, 2400, seconds)
        recorder = Recorder(self.desktop)
        app = self.play_file(recorder, sweep)
        latencies = []
        for run in range(self.runs):
            x = 175 if run % 2 == 0 else 58
            target_hz = 400 + 2000 * (x / app.BAR_WIDTH)
            # Pointer onto the bar first, so that only the press is timed.
            self.desktop.x("xdotool", "mousemove", str(app.ORIGIN[0] + app.BAR_LEFT + x),
                           str(app.ORIGIN[1] + app.BAR_Y))
            time.sleep(0.3)
            pressed = recorder.count()
            self.desktop.x("xdotool", "click", "1")
            time.sleep(1.2)
            samples = recorder.samples(pressed)
            arrived = None
            for offset in range(0, len(samples) - 160, 16):
                f = audio.frequency(samples[offset:offset + 160])
                if f is not None and abs(f - target_hz) < 60 and \
                        audio.rms(samples[offset:offset + 160]) > audio.SILENCE_RMS:
                    arrived = offset
                    break
            if arrived is not None:
                latencies.append(1000 * arrived / audio.RECORD_RATE)
        app.close()
        recorder.process.terminate()
        self.row("seek (press on the bar until sound at the new place)", summary(latencies, "ms"),
                 "none", "target < 50 ms")

    def click_until(self, recorder, app, button, sounding, wait):
        """Clicks `button` and returns the ms until the recording first sounds (or falls silent),
        in 5 ms windows over the `wait` seconds after the click; None if it never does."""
        # Pointer onto the button first, so that only the click is timed.
        self.desktop.x("xdotool", "mousemove", *map(str, app.on_screen(*button)))
        time.sleep(0.5)
        return self.act_until(recorder, lambda: self.desktop.x("xdotool", "click", "1"), sounding,
                              wait)

    @staticmethod
    def act_until(recorder, act, sounding, wait):
        """Runs `act` and returns the ms until the recording first sounds (or falls silent), in
        5 ms windows over the `wait` seconds after it began; None if it never does."""
        window = int(0.005 * audio.RECORD_RATE)
        pressed = recorder.count()
        act()
        time.sleep(wait)
        samples = recorder.samples(pressed)
        for offset in range(0, len(samples) - window, window):
            if (audio.rms(samples[offset:offset + window]) > audio.SILENCE_RMS) == sounding:
                return 1000 * offset / audio.RECORD_RATE
        return None

    # --- stop and next while playing --------------------------------------------------------

    def silence_after(self):
        """Stop, and Next onto a silent track, while a tone plays: the click until silence."""
        tone, quiet = self.path("tone20.wav"), self.path("quiet.wav")
        audio.make_tone(tone, 1000, 20.0)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", quiet, "trim", "0", "20"],
                       check=True, capture_output=True, timeout=30)
        recorder = Recorder(self.desktop)
        app = self.play_file(recorder, tone)
        app.add_file(quiet)
        results = {"Stop": [], "Next": []}

        def measure(name, button):
            took = self.click_until(recorder, app, button, sounding=False, wait=0.6)
            if took is not None:
                results[name].append(took)
        for _ in range(self.runs):
            measure("Stop", app.STOP)
            app.click(app.PLAY)  # the tone again, from its start
            measure("Next", app.NEXT)  # on to the silent track
            app.click(app.NEXT)  # back round to the tone
        app.close()
        recorder.process.terminate()
        for name, values in results.items():
            self.row(f"{name} while playing: click until silence", summary(values, "ms"), "none",
                     "target < 30 ms")

    def play_after_idle(self):
        """Play after 10 s stopped (the stream closed meanwhile): the click until sound; and
        svirac's and Audacious' Play after 10 s stopped, each from its D-Bus Play."""
        tone = self.path("tone20.wav")
        audio.make_tone(tone, 1000, 20.0)
        recorder = Recorder(self.desktop)
        app = self.play_file(recorder, tone)
        latencies, streams = [], []
        for _ in range(self.runs):
            app.click(app.STOP)
            time.sleep(10)
            streams.append(self.sink_inputs())
            took = self.click_until(recorder, app, app.PLAY, sounding=True, wait=1.0)
            if took is not None:
                latencies.append(took)
        app.close()
        # Both players from the same client, a D-Bus Play sent by dbus-send, in turn, the first of
        # the two changing from round to round, so that whatever else the machine does weighs on
        # both alike; each Play after 10 s in which neither played.
        players = {"svirac": SviracOnBus(self.desktop, self.workdir, self.svirac, tone),
                   "Audacious": Audacious(self.desktop, self.workdir, tone)}
        by_bus = {name: [] for name in players}
        left = []
        with contextlib.ExitStack() as stack:
            for name, player in players.items():
                stack.enter_context(player)
                player.command("Play")
                wait_for_sound(recorder, recorder.count(), name)
                player.command("Stop")
            for run in range(self.runs):
                for name in sorted(players, reverse=run % 2 == 1):
                    time.sleep(10)
                    left.append(self.sink_inputs())
                    took = self.act_until(recorder, players[name].play, sounding=True, wait=1.0)
                    if took is not None:
                        by_bus[name].append(took)
                    players[name].command("Stop")
        recorder.process.terminate()
        self.row("Play after 10 s stopped: click until sound", summary(latencies, "ms"),
                 f"streams left after the 10 s: {max(streams)}", "")
        self.row("Play after 10 s stopped: D-Bus Play (dbus-send) until sound, the two players in "
                 "turn", summary(by_bus["svirac"], "ms"),
                 f"Audacious: {summary(by_bus['Audacious'], 'ms')}; streams left after the 10 s, "
                 f"of either: {max(left)}", "target: no slower than Audacious")

    def first_play(self):
        """The first Play of a run: a fresh svirac, a file added, Play clicked, until sound; and a
        fresh Audacious with the file in its list, from its D-Bus Play until sound."""
        tone = self.path("tone20.wav")
        audio.make_tone(tone, 1000, 20.0)
        recorder = Recorder(self.desktop)
        ours, theirs = [], []
        for _ in range(self.runs):
            app = self.start_app()
            app.add_file(tone)
            took = self.click_until(recorder, app, app.PLAY, sounding=True, wait=1.5)
            if took is not None:
                ours.append(took)
            app.close()
            with Audacious(self.desktop, self.workdir, tone) as audacious:
                time.sleep(0.5)
                took = self.act_until(recorder, audacious.play, sounding=True, wait=1.5)
                if took is not None:
                    theirs.append(took)
                clients = self.client_costs(audacious)
        recorder.process.terminate()
        self.row("first Play of a run: click until sound", summary(ours, "ms"),
                 f"Audacious, from its D-Bus Play: {summary(theirs, 'ms')}; {clients}",
                 "target <= 50 ms")

    def client_costs(self, audacious):
        """What starting each command's client costs by itself (a request that does nothing),
        so that the two players' figures can be set side by side."""
        def cost(run):
            times = []
            for _ in range(5):
                t0 = time.monotonic()
                run()
                times.append(1000 * (time.monotonic() - t0))
            return statistics.median(times)
        click = cost(lambda: self.desktop.x("xdotool", "getmouselocation"))
        send = cost(lambda: audacious.bus.run(["dbus-send", "--type=method_call",
                                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus.GetId"]))
        return f"the clients alone: xdotool {click:.0f} ms, dbus-send {send:.0f} ms"

    # --- the component's own figures ------------------------------------------------------------

    def run_bench_program(self, name, what):
        """Runs bench/NAME on the bench's sound server; None when it was not built."""
        program = os.path.join(self.build, "bench", name)
        if not os.path.exists(program):
            print(f"  (no {name} built: {what} not measured)")
            return None
        return subprocess.run([program], env=self.desktop.env, capture_output=True, text=True,
                              timeout=600, cwd=self.workdir)

    def component(self):
        result = self.run_bench_program("component_bench", "Open latency")
        if result is None:
            return
        print("\nComponent benchmark (bench/component_bench, same sound server):")
        print(result.stdout)
        if result.returncode != 0:
            print(result.stderr)

    def long_files(self):
        result = self.run_bench_program("long_file_bench", "Open of long files")
        if result is None:
            return
        for line in result.stdout.splitlines():
            if line.startswith("ROW|"):
                self.row(*line.split("|")[1:5])
        if result.returncode != 0:
            print(result.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--earlier-build", help="a build directory of another version of svirac, "
                        "whose memory while playing and track changes on a busy machine are "
                        "measured in turn with this one's")
    parser.add_argument("--only", nargs="*",
                        choices=["startup", "playing", "wakeups", "track_change",
                                 "track_change_busy", "seek", "silence_after", "first_play",
                                 "play_after_idle", "component", "long_files"])
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="svirac-bench-")
    figures = args.only or ["startup", "playing", "wakeups", "track_change", "track_change_busy",
                            "seek", "silence_after", "first_play", "play_after_idle", "component",
                            "long_files"]
    registry = os.path.join(workdir, "gst-registry.bin")
    with Desktop(workdir, registry) as desktop:
        bench = Bench(desktop, os.path.abspath(args.build), workdir, args.runs,
                      args.earlier_build and os.path.abspath(args.earlier_build))
        # A desktop has its GStreamer registry already; the first program to start GStreamer in
        # this fresh one would pay for the plugin scan (in time, and in memory for its run).
        subprocess.run(["gst-inspect-1.0", "playbin"], env=desktop.env, capture_output=True,
                       timeout=120)
        for figure in figures:
            print(f"Measuring {figure}...", flush=True)
            try:
                getattr(bench, figure)()
            except Exception as failure:  # one figure missing should not cost the others
                print(f"  {figure} not measured: {failure!r}")
        print("\n| figure | svirac: median (min-max) | reference, same run | result |")
        print("|---|---|---|---|")
        for figure, ours, reference, target in bench.rows:
            print(f"| {figure} | {ours} | {reference} | {target} |")
    subprocess.run(["rm", "-rf", workdir])


if __name__ == "__main__":
    main()
