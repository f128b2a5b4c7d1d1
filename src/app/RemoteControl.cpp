#include "app/RemoteControl.h"

#include <QApplication>
#include <QFile>

#include "app/AppTitle.h"
#include "app/TForm1.h"
#include "app/WindowActivation.h"

namespace {
constexpr int64_t UsPerMs = 1000;
}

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
    return Track{state_.CurrentIndex,
                 FileNamePart(QFile::decodeName(QByteArray::fromStdString(player.FileName))),
                 player.GetLength() * UsPerMs};
}

int64_t RemoteControl::PositionUs() const { return form_.MediaPlayer1->GetPosition() * UsPerMs; }
