// Play, Pause, Stop and Next, and Previous for the desktop's controls. They call one another's
// handlers directly; an error from the player ends the running command and every command that
// ran it.
#include "app/TForm1.h"

namespace {

// Past this much of a track, Previous goes back to its start rather than to the track before, as
// desktop players do.
constexpr int32_t PreviousRestartsAfterMs = 3000;

}  // namespace

void TForm1::Button3Click() {
    // NextPosition turns -1 into 0, so the Button3Click nested in Button6Click does not recurse
    // again.
    if (state_.CurrentIndex == -1) Button6Click();
    MediaPlayer1->Play();
    state_.StoppedByUser = false;
    Timer1->SetEnabled(true);
}

void TForm1::Button4Click() {
    MediaPlayer1->Pause();
    Timer1->SetEnabled(false);
}

void TForm1::Button5Click() {
    MediaPlayer1->Stop();
    MediaPlayer1->SetPosition(0);
    state_.StoppedByUser = true;
    Timer1->SetEnabled(false);
}

void TForm1::Button6Click() {
    Timer1->SetEnabled(false);
    state_.CurrentIndex = NextPosition();
    if (MediaPlayer1->GetMode() == PlayerMode::Playing) Button5Click();
    loadedEntry_ = -1;
    MediaPlayer1->FileName = state_.PathOfPosition(state_.CurrentIndex);
    if (MediaPlayer1->GetMode() != PlayerMode::DoorOpen) {
        try {
            MediaPlayer1->Open();
        } catch (const EMCIDeviceError& error) {
            RaiseOpenError(MediaPlayer1->FileName, error);
        }
    }
    nextFileTold_.reset();
    loadedEntry_ = state_.EntryOfPosition(state_.CurrentIndex);
    ProgressBar1->SetMax(MediaPlayer1->GetLength());
    ProgressBar1->SetPosition(0);
    Button3Click();
}

void TForm1::PreviousClick() {
    const PlayerMode mode = MediaPlayer1->GetMode();
    if (mode != PlayerMode::NotReady && MediaPlayer1->GetPosition() > PreviousRestartsAfterMs) {
        JumpTo(0);
        return;
    }
    // The position before, wrapping from the first to the last as Next wraps the other way.
    PlayPosition(state_.CurrentIndex > 0 ? state_.CurrentIndex - 1 : state_.TrackCount - 1);
}

void TForm1::PlayPosition(int32_t position) {
    // Next moves on by one from CurrentIndex, except that repeat holds a chosen track: stand
    // where Next lands on `position`.
    state_.CurrentIndex = state_.RepeatTrack && position > 0 ? position : position - 1;
    Button6Click();
}

int32_t TForm1::NextPosition() const {
    if (state_.RepeatTrack && state_.CurrentIndex != -1) return state_.CurrentIndex;
    // With 3 tracks, index 2 wraps to 0 and index -1 gives 0.
    return state_.CurrentIndex + 1 == state_.TrackCount ? 0 : state_.CurrentIndex + 1;
}

void TForm1::TellPlayerWhatComesNext() {
    if (!MediaPlayer1) return;
    const int32_t next = NextPosition();
    // An empty list yields position 0, which fails the range check and gives an empty path.
    const std::string path =
        next >= 0 && next < state_.TrackCount ? state_.PathOfPosition(next) : std::string();
    if (nextFileTold_ == path) return;
    MediaPlayer1->SetNextFile(path);
    // Recorded last, so a throwing SetNextFile is tried again.
    nextFileTold_ = path;
}
