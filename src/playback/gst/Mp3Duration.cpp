#include "playback/gst/Mp3Duration.h"

std::optional<int32_t> Mp3DurationMs(const std::string&) { return std::nullopt; }
