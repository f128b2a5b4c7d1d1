// Play, Pause, Stop and Next. They call one another's handlers directly; an error from the
// player ends the running command and every command that ran it.
#include "app/TForm1.h"

void TForm1::Button3Click() {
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

int32_t TForm1::NextPosition() const {
    if (state_.RepeatTrack && state_.CurrentIndex != -1) return state_.CurrentIndex;
    return state_.CurrentIndex + 1 == state_.TrackCount ? 0 : state_.CurrentIndex + 1;
}

void TForm1::TellPlayerWhatComesNext() {
    if (!MediaPlayer1) return;
    const int32_t next = NextPosition();
    const std::string path =
        next >= 0 && next < state_.TrackCount ? state_.PathOfPosition(next) : std::string();
    if (nextFileTold_ == path) return;
    MediaPlayer1->SetNextFile(path);
    nextFileTold_ = path;
}
