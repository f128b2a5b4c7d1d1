#include "app/RemoteControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <algorithm>

#include "app/TForm1.h"
#include "app/WindowActivation.h"
#include "playback/LocalFile.h"
#include "playlist/FileNamePart.h"

namespace {
constexpr int64_t UsPerMs = 1000;
}  // namespace

bool RemoteControl::TransportAvailable() const {
    return HasTracks() && !QApplication::activeModalWidget();
}

void RemoteControl::Play() {
    if (!TransportAvailable()) return;
    switch (form_.MediaPlayer1->GetMode()) {
        case PlayerMode::Playing:
            return;
        case PlayerMode::Paused:
            form_.RunEvent(&TForm1::Button4Click);
            return;
        default:
            form_.RunEvent(&TForm1::Button3Click);
    }
}

void RemoteControl::Pause() {
    if (!TransportAvailable() || form_.MediaPlayer1->GetMode() != PlayerMode::Playing) return;
    form_.RunEvent(&TForm1::Button4Click);
}

void RemoteControl::PlayPause() {
    if (!TransportAvailable()) return;
    const PlayerMode mode = form_.MediaPlayer1->GetMode();
    form_.RunEvent(mode == PlayerMode::Playing || mode == PlayerMode::Paused
                       ? &TForm1::Button4Click
                       : &TForm1::Button3Click);
}

void RemoteControl::Stop() {
    if (TransportAvailable()) form_.RunEvent(&TForm1::Button5Click);
}

void RemoteControl::Next() {
    if (TransportAvailable()) form_.RunEvent(&TForm1::Button6Click);
}

void RemoteControl::Quit() { form_.RunEvent(&TForm1::Button2Click); }

void RemoteControl::Raise() { RaiseWindow(form_, {}); }

void RemoteControl::JumpTo(int64_t positionUs) {
    if (!TransportAvailable()) return;
    MediaPlayer& player = *form_.MediaPlayer1;
    if (player.GetMode() == PlayerMode::NotReady) return;
    const int64_t lengthMs = player.GetLength();
    const auto positionMs = static_cast<int32_t>(
        std::clamp<int64_t>((positionUs + UsPerMs / 2) / UsPerMs, 0, lengthMs));
    form_.RunEvent([this, positionMs] { form_.JumpTo(positionMs); });
}

void RemoteControl::Seek(int64_t offsetUs) {
    // Anything beyond either end lands on that end.
    constexpr int64_t FarUs = int64_t{1} << 62;
    JumpTo(PositionUs() + std::clamp(offsetUs, -FarUs, FarUs));
}

void RemoteControl::SetOption(QCheckBox* box, bool on) {
    // The box's toggled signal runs its click handler.
    if (!QApplication::activeModalWidget()) box->setChecked(on);
}

void RemoteControl::SetRepeatTrack(bool on) { SetOption(form_.CheckBox2, on); }

void RemoteControl::SetRandomOrder(bool on) { SetOption(form_.CheckBox1, on); }

RemoteControl::Status RemoteControl::PlaybackStatus() const {
    switch (form_.MediaPlayer1->GetMode()) {
        case PlayerMode::Playing:
            return Status::Playing;
        case PlayerMode::Paused:
            return Status::Paused;
        default:
            return Status::Stopped;
    }
}

std::optional<RemoteControl::Track> RemoteControl::LoadedTrack() const {
    MediaPlayer& player = *form_.MediaPlayer1;
    if (player.GetMode() == PlayerMode::NotReady) return std::nullopt;
    const QString path = QFile::decodeName(QByteArray::fromStdString(player.FileName));
    return Track{state_.CurrentIndex, FileNamePart(path),
                 QString::fromStdString(FileUri(player.FileName)), player.GetLength() * UsPerMs,
                 player.GetTags()};
}

int64_t RemoteControl::PositionUs() const { return form_.MediaPlayer1->GetPosition() * UsPerMs; }
