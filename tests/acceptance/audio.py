"""Test audio: tones and sweeps made with sox and lame, and what a recording of them holds."""

import math
import os
import random
import subprocess
from array import array
from operator import mul

# Recordings are taken at this rate, mono, signed 16 bit.
RECORD_RATE = 16000
# Length of one analysis window in seconds.
WINDOW = 0.02
# Below this RMS (about -40 dBFS) a window counts as silence.
SILENCE_RMS = 300.0


def make_tone(path, frequency, seconds, rate=44100):
    """Writes a sine tone as WAV or (through lame) MP3, chosen by the file's extension."""
    _make(path, ["synth", f"{seconds}", "sine", f"{frequency}", "vol", "0.5"], rate)


def make_sweep(path, start_hz, end_hz, seconds, rate=44100):
    """Writes a linear sine sweep; the frequency heard tells the position in the track."""
    _make(path, ["synth", f"{seconds}", "sine", f"{start_hz}:{end_hz}", "vol", "0.5"], rate)


def make_noise_track(path, seconds, rate, channels, bits):
    """Writes white noise as WAV or (through lame) MP3: no two tracks, nor two places, sound alike."""
    wav = path if path.endswith(".wav") else path + ".tmp.wav"
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), wav,
                    "synth", f"{seconds}", "whitenoise", "vol", "0.5"],
                   check=True, capture_output=True, timeout=30)
    if wav != path:
        subprocess.run(["lame", "--quiet", "-b", "192", wav, path],
                       check=True, capture_output=True, timeout=30)
        os.remove(wav)


def make_noise_file(path, size=24000, seed=6):
    """Random bytes: a file with an audio name that no decoder can play."""
    generator = random.Random(seed)
    with open(path, "wb") as out:
        out.write(bytes(generator.getrandbits(8) for _ in range(size)))


def _make(path, effect, rate):
    wav = path if path.endswith(".wav") else path + ".tmp.wav"
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "2", "-b", "16", wav] + effect,
                   check=True, capture_output=True, timeout=30)
    if wav != path:
        subprocess.run(["lame", "--quiet", "-b", "192", wav, path],
                       check=True, capture_output=True, timeout=30)
        os.remove(wav)


class ToneClassifier:
    """Tells, window by window, which of the known tone frequencies sounds.

    A window is None when silent, the index of the matching frequency, or "x" for any other sound.
    """

    def __init__(self, frequencies, rate=RECORD_RATE, window=WINDOW):
        self.frequencies = list(frequencies)
        self.size = int(rate * window)
        n = self.size
        hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
        self.gain = sum(hann) / 2
        self.kernels = []
        for f in self.frequencies:
            w = 2 * math.pi * f / rate
            self.kernels.append(([h * math.cos(w * i) for i, h in enumerate(hann)],
                                 [h * math.sin(w * i) for i, h in enumerate(hann)]))

    def label(self, window_samples):
        rms = math.sqrt(sum(map(mul, window_samples, window_samples)) / len(window_samples))
        if rms < SILENCE_RMS:
            return None
        best, best_score = "x", 0.0
        for index, (cos_k, sin_k) in enumerate(self.kernels):
            re = sum(map(mul, window_samples, cos_k))
            im = sum(map(mul, window_samples, sin_k))
            # Amplitude of that frequency over the amplitude of the whole window: ~1 for a pure tone.
            score = math.hypot(re, im) / self.gain / (rms * math.sqrt(2))
            if score > best_score:
                best, best_score = index, score
        return best if best_score > 0.6 else "x"

    def labels(self, samples, start=0):
        out = []
        for offset in range(start, len(samples) - self.size + 1, self.size):
            out.append(self.label(samples[offset:offset + self.size]))
        return out


def segments(labels, window=WINDOW, shortest=0.08):
    """Merges window labels into (label, start s, end s) runs of sound; short blips are dropped
    and the runs on both sides of a dropped blip with the same label are joined."""
    runs = []
    for index, label in enumerate(labels):
        if runs and runs[-1][0] == label:
            runs[-1][2] = index + 1
        else:
            runs.append([label, index, index + 1])
    kept = []
    for label, start, end in runs:
        if label is None or (end - start) * window < shortest:
            continue
        if kept and kept[-1][0] == label and (start - kept[-1][2]) * window < shortest:
            kept[-1][2] = end
        else:
            kept.append([label, start, end])
    return [(label, start * window, end * window) for label, start, end in kept]


def describe(found, names):
    """A readable list of the runs heard, for failure messages."""
    parts = []
    for label, start, end in found:
        name = names[label] if isinstance(label, int) else "unknown sound"
        parts.append(f"{name} {start:.2f}-{end:.2f}s")
    return ", ".join(parts) if parts else "nothing but silence"


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(map(mul, samples, samples)) / len(samples))


def frequency(samples, rate=RECORD_RATE):
    """Frequency of a clean tone from its rising zero crossings (interpolated); None if unclear."""
    crossings = []
    for i in range(1, len(samples)):
        a, b = samples[i - 1], samples[i]
        if a < 0 <= b:
            crossings.append(i - 1 + (-a) / (b - a))
    if len(crossings) < 3:
        return None
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])


class Sweep:
    """A linear sweep file: its frequency at each moment gives the position within it."""

    def __init__(self, start_hz, end_hz, seconds):
        self.start_hz, self.end_hz, self.seconds = start_hz, end_hz, seconds
        self.rate = (end_hz - start_hz) / seconds

    def position(self, samples, rate=RECORD_RATE):
        """Position in seconds at the middle of `samples`, or None if they hold no clean sweep."""
        if rms(samples) < SILENCE_RMS:
            return None
        f = frequency(samples, rate)
        if f is None or not self.start_hz - 50 <= f <= self.end_hz + 50:
            return None
        return (f - self.start_hz) / self.rate

    def positions(self, samples, first, last, rate=RECORD_RATE, window=0.04):
        """(recording time s, position s or None) for consecutive windows in [first, last)."""
        size = int(window * rate)
        out = []
        for offset in range(first, max(first, last - size + 1), size):
            out.append(((offset + size / 2) / rate,
                        self.position(samples[offset:offset + size], rate)))
        return out


def write_wav(path, samples, rate=RECORD_RATE):
    import wave
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(array("h", samples).tobytes())
