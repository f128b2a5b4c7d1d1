#pragma once

#include <cstdint>
#include <optional>
#include <string>

class FileReader;

// The playing length of a compressed WAV (IMA and MS ADPCM, GSM 6.10, µ-law, A-law) from its
// "fact" chunk, which counts the samples. Some encoders write a wrong byte rate into such files,
// and a length derived from the byte rate is then far off. The header is read as GStreamer reads
// it: the first format chunk, a block's samples by the format's own rules. A count that the data
// chunk could not hold (0, a streamed writer's placeholder, one beyond a cut file's end) is not
// used: the length is then the most that the data there holds (never shorter than what plays).
// nullopt for other formats (plain PCM, float ...), a block size whose sample count in the header
// does not fit the format's rules, files without a fact chunk, and anything that is not a WAV.
std::optional<int32_t> WavFactDurationMs(const std::string& path);
// The same through a shared reader (see Mp3DurationMs).
std::optional<int32_t> WavFactDurationMs(FileReader& file);
