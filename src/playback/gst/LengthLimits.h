#pragma once

#include <cstdint>
#include <limits>

// Lengths and positions are int32 milliseconds, and the position bar holds the same. A length
// worked out from a file or told by the decoder is narrowed only here: it is never negative, and
// one longer than that holds is the longest that fits.
inline int32_t SaturatingMs(uint64_t units, uint64_t unitsPerSecond) {
    constexpr uint64_t MaxMs = std::numeric_limits<int32_t>::max();
    const uint64_t seconds = units / unitsPerSecond;
    if (seconds > MaxMs / 1000) return int32_t(MaxMs);
    const uint64_t ms = seconds * 1000 + units % unitsPerSecond * 1000 / unitsPerSecond;
    return int32_t(ms > MaxMs ? MaxMs : ms);
}
