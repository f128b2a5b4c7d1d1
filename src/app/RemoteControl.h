#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "playback/MediaPlayer.h"
#include "playlist/PlaylistState.h"

class QCheckBox;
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
        QString fileName;  // as the list shows it
        QString url;       // the file's URI, from the path's own bytes
        int64_t lengthUs;
        TrackTags tags;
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
    // What a press on the bar at `positionUs` does, clamped to the track; nothing with no track
    // loaded.
    void JumpTo(int64_t positionUs);
    // Jumps by `offsetUs` from where playback is.
    void Seek(int64_t offsetUs);
    // The two options, set as a click on their check box sets them: the box shows the new state
    // and its click handler runs. Nothing while the boxes cannot be clicked (a modal window).
    void SetRepeatTrack(bool on);
    void SetRandomOrder(bool on);

    Status PlaybackStatus() const;
    std::optional<Track> LoadedTrack() const;
    // 0 with nothing loaded.
    int64_t PositionUs() const;
    // Play, Pause and Next can do something: a file has been added.
    bool HasTracks() const { return state_.TrackCount > 0; }
    bool RepeatTrack() const { return state_.RepeatTrack; }
    bool RandomOrder() const { return state_.RandomOrder; }

  private:
    bool TransportAvailable() const;
    void SetOption(QCheckBox* box, bool on);

    TForm1& form_;
    const PlaylistState& state_;
};
