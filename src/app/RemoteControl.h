#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "app/WindowFace.h"

// What the desktop's media keys and player controls may do with the window, in their own terms
// (microseconds, a status, a track's URI), through the window's face: each command presses the
// control that the matching button or box is, so an error shows the same box. The transport
// commands do nothing while those buttons cannot be pressed: with an empty playlist, or while
// the file dialog or an error box is up.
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

    explicit RemoteControl(WindowFace& face) : face_(face) {}

    // Resumes when paused, else starts; nothing while playing.
    void Play();
    // Pauses, only while playing.
    void Pause();
    // Pauses or resumes while a track is playing or paused, else starts.
    void PlayPause();
    void Stop();
    void Next();
    // The start of the track after its first 3 s, else the track before; nothing until a track
    // has been chosen.
    void Previous();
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
    bool HasTracks() const { return face_.HasTracks(); }
    // Previous can do something.
    bool HasPrevious() const { return face_.HasPrevious(); }
    bool RepeatTrack() const { return face_.RepeatTrack(); }
    bool RandomOrder() const { return face_.RandomOrder(); }

  private:
    bool TransportAvailable() const;

    WindowFace& face_;
};
