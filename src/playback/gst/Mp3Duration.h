#pragma once

#include <cstdint>
#include <optional>
#include <string>

class FileReader;

// The playing length of an MPEG audio file found by walking its frame headers (no decoding):
// skips the tags at either end and leading junk, counts the samples of every frame of the stream
// found first; a long constant-rate stream is measured from a few sampled frames and its size.
// Never shorter than what plays. nullopt when no stream is found or the file cannot be read
// through (it shrank, or a read failed).
std::optional<int32_t> Mp3DurationMs(const std::string& path);
// The same through a reader that the file's other readers share (one open, and the blocks it
// holds read once).
std::optional<int32_t> Mp3DurationMs(FileReader& file);

// The samples that an MPEG audio file's encoder added around its audio, as the header frame at
// the front of its stream declares them, counted in what GStreamer decodes from the stream's
// start: the encoder's delay and the decoder's own 529 samples at the start (and a VBRI header
// frame, which GStreamer decodes as audio), the padding less those 529 at the end.
struct Mp3Trim {
    int sampleRate = 0;
    int64_t startSamples = 0;
    int64_t endSamples = 0;
    // What remains to play of all that is decoded.
    int64_t playedSamples = 0;
};
// Read from the LAME-format tag after a Xing/Info header whatever encoder wrote it (LAME, ffmpeg's
// Lavc and Lavf, and others), recognised by its CRC or by an encoder string of letters and digits;
// or from a VBRI header, which gives the delay alone. nullopt when there is nothing for the player
// to trim: no header frame at the front of the file, a tag that GStreamer trims by itself (its
// encoder string starts with "LAME": see Mp3Duration.cpp), or one whose delay and padding do not
// fit in the stream.
std::optional<Mp3Trim> Mp3TrimOf(FileReader& file);
