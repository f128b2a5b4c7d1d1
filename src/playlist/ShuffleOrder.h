#pragma once

#include "playlist/PlaylistState.h"
#include "playlist/RandomGenerator.h"

// Rebuilds PlayOrder[0 .. TrackCount-1] as a random permutation of the entry numbers, drawing each
// place from the entries not yet placed. Touches nothing else of the state.
void ShuffleOrder(PlaylistState& state, RandomGenerator& generator);
