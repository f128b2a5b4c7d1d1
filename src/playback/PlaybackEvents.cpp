// The position timer, the press on the position bar, the player's notification and the first
// activation: they keep the bar in step and move on when a track ends.
#include "app/TForm1.h"
#include "playback/Seek.h"

void TForm1::FormActivate() {
    MediaPlayer1->SetNotify(true);
    generator_.SeedFromClock();
}

void TForm1::NotifyProc(NotifyResult) {
    if (MediaPlayer1->GetMode() == PlayerMode::Stopped && !state_.StoppedByUser) Button6Click();
    MediaPlayer1->SetNotify(true);
}

void TForm1::OpenedProc(const EMCIDeviceError* failure) {
    if (failure) {
        Timer1->SetEnabled(false);
        loadedEntry_ = -1;
        // The file the player was opening: FileName names it until the next Open drops it.
        RaiseOpenError(MediaPlayer1->FileName, *failure);
    }
    ProgressBar1->SetMax(MediaPlayer1->GetLength());
    ProgressBar1->SetPosition(MediaPlayer1->GetPosition());
}

void TForm1::Timer1Timer() {
    ProgressBar1->SetPosition(MediaPlayer1->GetPosition());
    // A track still opening has a length of 0, and has not ended.
    if (MediaPlayer1->GetPosition() == MediaPlayer1->GetLength() && !MediaPlayer1->Opening())
        Button6Click();
}

void TForm1::ProgressBar1MouseDown(int x) {
    JumpTo(JumpTarget(x, ProgressBar1->width(), ProgressBar1->Max()));
}

void TForm1::JumpTo(int32_t positionMs) {
    Timer1->SetEnabled(false);
    MediaPlayer1->Pause();
    ProgressBar1->SetPosition(positionMs);
    MediaPlayer1->SetPosition(ProgressBar1->Position());
    emit Jumped();
    MediaPlayer1->Play();
    Timer1->SetEnabled(true);
}

void TForm1::JumpToEnd() {
    if (loadedEntry_ < 0) return JumpTo(ProgressBar1->Max());
    Button6Click();
}
