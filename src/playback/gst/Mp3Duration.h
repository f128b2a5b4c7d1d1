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
