/*
 * Draws each place from a shrinking list of entries not yet placed, so no entry comes twice.
 */
#include "playlist/ShuffleOrder.h"

void ShuffleOrder(PlaylistState& state, RandomGenerator& generator) {
    const int32_t n = state.TrackCount;
    std::array<int32_t, PlaylistCapacity> remaining{};
    for (int32_t i = 0; i < n; ++i) remaining[i] = i;
    int32_t live = n;
    for (int32_t k = 0; k < n; ++k) {
        // The bound equals `live`; for n = 3, draws 1, 0, 0 give the order 1, 0, 2.
        const int32_t r = generator.Draw(n - k);
        state.PlayOrder[k] = remaining[r];
        // Later entries move down one place, keeping their relative order.
        for (int32_t i = r; i + 1 < live; ++i) remaining[i] = remaining[i + 1];
        --live;
    }
}
