"""Judges a recording of track changes against the tracks themselves: where each track sits in
the recording, whether it is there whole, sample for sample, and what lies between two tracks."""

import subprocess
from array import array
from pathlib import Path

# The sound server's null sink and the recording run at this rate; the player writes at it too.
RATE = 44100
# Decoders on both sides round and dither alike but not identically: a recorded sample counts as
# the track's own when it is within this many steps of the decoded one.
TOLERANCE = 4
# A stream that starts at the sound server is mixed in at once, over silence that the null sink
# had already rendered ahead and partly sent on to the recorder (which records in parts of 10 ms):
# the recording then holds that silence in place of the start of the stream, up to 10 ms of it,
# whoever plays it: paplay, playing a WAV, lost from 6 up to 436 of its first samples in this
# recorder in the same way.
STREAM_START_UNRECORDED = RATE // 100


def decoded(path):
    """The file decoded by GStreamer as the player decodes it, at RATE, mixed down to mono."""
    uri = Path(path).resolve().as_uri()  # escaped: the path itself never enters the description
    result = subprocess.run(
        ["gst-launch-1.0", "-q", "uridecodebin", f"uri={uri}", "!", "audioconvert", "!",
         "audioresample", "!", f"audio/x-raw,format=S16LE,rate={RATE},channels=2", "!",
         "fdsink", "fd=1"], capture_output=True, timeout=60, check=True)
    stereo = array("h", result.stdout[:len(result.stdout) // 4 * 4])
    return array("h", ((stereo[i] + stereo[i + 1]) // 2 for i in range(0, len(stereo), 2)))


def first_mismatch(recording, track, at):
    """Index in `track` of its first sample that the recording at `at` does not hold, or None."""
    if at < 0 or at + len(track) > len(recording):
        return 0
    for i, expected in enumerate(track):
        if abs(recording[at + i] - expected) > TOLERANCE:
            return i
    return None


def first_mismatch_of_stream_start(recording, track, at):
    """As first_mismatch, for a track that starts a stream: silence in the recording in place of
    at most STREAM_START_UNRECORDED of the track's first samples does not count as a mismatch."""
    if at < 0 or at + len(track) > len(recording):
        return 0
    unrecorded = 0
    while unrecorded < STREAM_START_UNRECORDED and abs(recording[at + unrecorded]) <= TOLERANCE:
        unrecorded += 1
    missing = first_mismatch(recording[at + unrecorded:], track[unrecorded:], 0)
    return None if missing is None else unrecorded + missing


def locate(recording, track, start, end):
    """Where `track` begins in recording[start:end] (its first sample may be missing), or None."""
    probe_at = len(track) // 2
    probe = track[probe_at:probe_at + 64]
    for at in range(max(start, 0), min(end, len(recording) - len(track))):
        if all(abs(recording[at + probe_at + k] - v) <= TOLERANCE for k, v in enumerate(probe)):
            return at
    return None


def describe_change(recording, previous_end, track):
    """What the recording holds where `track` should begin at `previous_end`, in words."""
    at = locate(recording, track, previous_end - RATE // 2, previous_end + RATE // 2)
    if at is None:
        return "the track is not heard within 0.5 s of the previous one's end"
    gap_ms = 1000 * (at - previous_end) / RATE
    missing = first_mismatch(recording, track, at)
    lost = "" if missing is None else f", it differs from the file from {1000 * missing / RATE:.2f} ms on"
    return f"it starts {gap_ms:+.2f} ms after the previous one's end{lost}"
