#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int32_t PlaylistCapacity = 100;

// The playlist and playback state that every command reads and writes. One instance lives for
// the whole run, outside the main window; nothing of it is saved.
struct PlaylistState {
    int32_t TrackCount = 0;
    bool RandomOrder = false;
    bool RepeatTrack = false;
    // Position in the play sequence, not an entry number; -1 until the first track is chosen.
    int32_t CurrentIndex = -1;
    bool StoppedByUser = false;
    // Full paths in the order of adding, as file-system bytes.
    std::array<std::string, PlaylistCapacity> TrackPaths{};
    std::array<int32_t, PlaylistCapacity> PlayOrder{};

    // The entry that play position `position` stands for: through PlayOrder while RandomOrder is
    // on.
    int32_t EntryOfPosition(int32_t position) const {
        return RandomOrder ? PlayOrder[position] : position;
    }
    const std::string& PathOfPosition(int32_t position) const {
        return TrackPaths[EntryOfPosition(position)];
    }
};
