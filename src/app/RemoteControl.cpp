/*
 * Translates player commands into presses on the window's face and the face's millisecond state
 * into microseconds. No playback state is kept here: the mode, track and position are asked of the
 * face on every call. Seek goes through PositionUs and JumpTo, so rounding and clamping to the
 * track happen in one place.
 */
#include "app/RemoteControl.h"

#include <algorithm>

#include "playback/LocalFile.h"

namespace {
// 64-bit, so products are too: a 40-minute track, 2,400,000 ms, gives 2,400,000,000 us, past the
// int32_t range.
constexpr int64_t UsPerMs = 1000;
}  // namespace

bool RemoteControl::TransportAvailable() const { return HasTracks() && !face_.ModalWindowOpen(); }

void RemoteControl::Play() {
    if (!TransportAvailable()) return;
    switch (face_.Mode()) {
        case PlayerMode::Playing:
            return;
        case PlayerMode::Paused:
            // The pause control is a toggle: pressed while paused, it resumes.
            face_.PressPause();
            return;
        default:
            face_.PressPlay();
    }
}

void RemoteControl::Pause() {
    if (TransportAvailable() && face_.Mode() == PlayerMode::Playing) face_.PressPause();
}

void RemoteControl::PlayPause() {
    if (!TransportAvailable()) return;
    const PlayerMode mode = face_.Mode();
    if (mode == PlayerMode::Playing || mode == PlayerMode::Paused)
        face_.PressPause();
    else
        face_.PressPlay();
}

void RemoteControl::Stop() {
    if (TransportAvailable()) face_.PressStop();
}

void RemoteControl::Next() {
    if (TransportAvailable()) face_.PressNext();
}

void RemoteControl::Previous() {
    if (TransportAvailable() && HasPrevious()) face_.PressPrevious();
}

void RemoteControl::Quit() { face_.PressExit(); }

void RemoteControl::Raise() { face_.Raise({}); }

void RemoteControl::JumpTo(int64_t positionUs) {
    if (!TransportAvailable()) return;
    const std::optional<WindowFace::Track> track = face_.LoadedTrack();
    if (!track) return;
    // Rounds to the nearest millisecond (1,499 us gives 1, 1,500 gives 2). The clamp comes before
    // the cast, so a huge position cannot wrap when narrowed.
    face_.JumpTo(static_cast<int32_t>(
        std::clamp<int64_t>((positionUs + UsPerMs / 2) / UsPerMs, 0, track->lengthMs)));
}

void RemoteControl::Seek(int64_t offsetUs) {
    // Anything beyond either end lands on that end.
    constexpr int64_t FarUs = int64_t{1} << 62;
    // Bounding the offset first leaves room in 64 bits to add the position and JumpTo's rounding
    // half without signed overflow.
    JumpTo(PositionUs() + std::clamp(offsetUs, -FarUs, FarUs));
}

void RemoteControl::SetRepeatTrack(bool on) {
    // Needs no tracks, unlike the transport: the options can be set on an empty playlist.
    if (!face_.ModalWindowOpen()) face_.SetRepeatTrack(on);
}

void RemoteControl::SetRandomOrder(bool on) {
    if (!face_.ModalWindowOpen()) face_.SetRandomOrder(on);
}

RemoteControl::Status RemoteControl::PlaybackStatus() const {
    switch (face_.Mode()) {
        case PlayerMode::Playing:
            return Status::Playing;
        case PlayerMode::Paused:
            return Status::Paused;
        default:
            return Status::Stopped;
    }
}

std::optional<RemoteControl::Track> RemoteControl::LoadedTrack() const {
    const std::optional<WindowFace::Track> track = face_.LoadedTrack();
    if (!track) return std::nullopt;
    return Track{track->position, track->fileName, QString::fromStdString(FileUri(track->path)),
                 track->lengthMs * UsPerMs, track->tags};
}

int64_t RemoteControl::PositionUs() const { return face_.PositionMs() * UsPerMs; }
