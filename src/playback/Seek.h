#pragma once

#include <cstdint>

// Where a press at `x` on a bar `width` pixels wide lands in a track of `max`:
// round(x / width * max), the quotient first, in extended precision, halves to the even
// neighbour.
int32_t JumpTarget(int x, int width, int32_t max);
