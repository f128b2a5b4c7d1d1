#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "app/OutsideFiles.h"
#include "playback/MediaPlayer.h"
#include "playlist/PlaylistState.h"

class TForm1;

// The window as the doors from outside see it (the desktop's controls, a second start, drops, the
// sleep inhibitor): what they may read, the signals they may listen to, any number of them, and
// the commands they may give. Each command runs the handler that its control runs, under the
// window's error guard, so it does what that control does and an error shows the same box;
// whether the control could be pressed now (HasTracks, ModalWindowOpen) is the caller's to ask.
class WindowFace : public QObject {
    Q_OBJECT

  public:
    WindowFace(TForm1& form, const PlaylistState& state);

    // The track the player has loaded.
    struct Track {
        int32_t position;  // in the play sequence (CurrentIndex)
        std::string path;  // file-system bytes
        QString fileName;  // as the list shows it
        int32_t lengthMs;
        TrackTags tags;
    };

    // The transport's state; NotReady with no track loaded.
    PlayerMode Mode() const;
    // 0 with no track loaded.
    int32_t PositionMs() const;
    std::optional<Track> LoadedTrack() const;
    // Play, Pause, Stop and Next can be pressed: a file has been added.
    bool HasTracks() const { return state_.TrackCount > 0; }
    // A track has been chosen since the list was last empty: Previous has a line to go back to.
    bool HasPrevious() const { return HasTracks() && state_.CurrentIndex != -1; }
    bool RepeatTrack() const { return state_.RepeatTrack; }
    bool RandomOrder() const { return state_.RandomOrder; }
    // The file dialog or an error box is open: the window's controls cannot be pressed.
    bool ModalWindowOpen() const;

    // "Play", "Pause" (which resumes when paused), "Stop", "Next" and "Izadji"; and Previous,
    // which has no button (TForm1::PreviousClick).
    void PressPlay();
    void PressPause();
    void PressStop();
    void PressNext();
    void PressPrevious();
    void PressExit();
    // What a press on the position bar does where it lands at `positionMs`.
    void JumpTo(int32_t positionMs);
    // "Ponavljaj" and "Koristi slucajni izbor" checked or cleared, as a click does.
    void SetRepeatTrack(bool on);
    void SetRandomOrder(bool on);
    // Files from outside the window, as one batch (see TForm1::OpenFiles).
    void OpenFiles(const OutsideFiles& files);
    // Shows the window on top, from minimized too; `startupToken` as RaiseWindow takes it.
    void Raise(const QString& startupToken);

  signals:
    // After each of the window's events, once what it changed is in place (anything read above
    // may have changed) and before an error it raised is shown.
    void EventEnded();
    // A jump (a press on the bar, a seek from outside) moved the player; EventEnded follows.
    void Jumped();
    // Playback started or stopped (a pause stops it), told after the event that did it.
    void PlayingChanged(bool playing);

  private:
    TForm1& form_;
    const PlaylistState& state_;
    bool playing_;
};
