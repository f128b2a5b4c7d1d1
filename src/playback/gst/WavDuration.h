#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The playing length of a compressed WAV (ADPCM, µ-law, A-law ...) from its "fact" chunk, which
// counts the samples. Some encoders write a wrong byte rate into such files, and a length derived
// from the byte rate is then far off. nullopt for plain PCM or float WAVs, files without a fact
// chunk, and anything that is not a WAV.
std::optional<int32_t> WavFactDurationMs(const std::string& path);
