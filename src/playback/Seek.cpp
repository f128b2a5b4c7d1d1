#include "playback/Seek.h"

#include <cmath>

int32_t JumpTarget(int x, int width, int32_t max) {
    if (width <= 0) return 0;
    const long double quotient = static_cast<long double>(x) / static_cast<long double>(width);
    const long double target = quotient * static_cast<long double>(max);
    // nearbyintl rounds in the current mode, which is to nearest, halves to even, by default.
    return static_cast<int32_t>(std::nearbyintl(target));
}
