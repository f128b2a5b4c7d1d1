#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "playlist/PlaylistState.h"

class TForm1;

// What the desktop's media keys and player controls may do with the window. Each command runs
// the handler that the matching button runs, through the window's error guard, so an error shows
// the same box. The transport commands do nothing while those buttons cannot be pressed: with an
// empty playlist, or while the file dialog or an error box is up.
class RemoteControl {
  public:
    enum class Status { Stopped, Playing, Paused };
    // The track the player has loaded.
    struct Track {
        int32_t position;  // in the play sequence (CurrentIndex)
        QString title;     // its file name, as the list shows it
        int64_t lengthUs;
    };

    RemoteControl(TForm1& form, const PlaylistState& state) : form_(form), state_(state) {}

    // Resumes when paused, else starts; nothing while playing.
    void Play();
    // Pauses, only while playing.
    void Pause();
    // Pauses or resumes while a track is playing or paused, else starts.
    void PlayPause();
    void Stop();
    void Next();
    // "Izadji".
    void Quit();
    // Shows the window on top, from minimized too.
    void Raise();

    Status PlaybackStatus() const;
    std::optional<Track> LoadedTrack() const;
    // 0 with nothing loaded.
    int64_t PositionUs() const;
    // Play, Pause and Next can do something: a file has been added.
    bool HasTracks() const { return state_.TrackCount > 0; }

  private:
    bool TransportAvailable() const;

    TForm1& form_;
    const PlaylistState& state_;
};
