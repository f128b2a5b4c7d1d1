// The position timer, the press on the position bar, the player's notification and the first
// activation: they keep the bar in step and move on when a track ends.
#include <cfenv>
#include <cmath>

#include "app/TForm1.h"
#include "playback/Seek.h"

int32_t JumpTarget(int x, int width, int32_t max) {
    if (width <= 0) return 0;
    const long double quotient = static_cast<long double>(x) / static_cast<long double>(width);
    const long double target = quotient * static_cast<long double>(max);
    // nearbyintl rounds in the current mode, which is to nearest, halves to even, by default.
    return static_cast<int32_t>(std::nearbyintl(target));
}

void TForm1::FormActivate() {
    MediaPlayer1->SetNotify(true);
    generator_.SeedFromClock();
}

void TForm1::NotifyProc(NotifyResult) {
    if (MediaPlayer1->GetMode() == PlayerMode::Stopped && !state_.StoppedByUser) Button6Click();
    MediaPlayer1->SetNotify(true);
}

void TForm1::Timer1Timer() {
    ProgressBar1->SetPosition(MediaPlayer1->GetPosition());
    if (MediaPlayer1->GetPosition() == MediaPlayer1->GetLength()) Button6Click();
}

void TForm1::ProgressBar1MouseDown(int x) {
    ProgressBar1JumpTo(JumpTarget(x, ProgressBar1->width(), ProgressBar1->Max()));
}

void TForm1::ProgressBar1JumpTo(int32_t position) {
    Timer1->SetEnabled(false);
    MediaPlayer1->Pause();
    ProgressBar1->SetPosition(position);
    MediaPlayer1->SetPosition(ProgressBar1->Position());
    MediaPlayer1->Play();
    Timer1->SetEnabled(true);
}
