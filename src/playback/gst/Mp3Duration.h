#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The playing length of an MPEG audio file found by walking its frame headers (no decoding):
// skips ID3v2 tags, counts the samples of every frame. nullopt when no frames are found.
std::optional<int32_t> Mp3DurationMs(const std::string& path);
