#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The playing length of a compressed WAV (ADPCM, µ-law, A-law ...) from its "fact" chunk, which
// counts the samples. Some encoders write a wrong byte rate into such files, and a length derived
// from the byte rate is then far off. A count that the data chunk could not hold (0, a streamed
// writer's placeholder, one beyond a cut file's end) is not used: the length is then the most
// that the data there holds, where the format tells it (never shorter than what plays). nullopt
// for plain PCM or float WAVs, files without a fact chunk, formats that do not tell, and
// anything that is not a WAV.
std::optional<int32_t> WavFactDurationMs(const std::string& path);
