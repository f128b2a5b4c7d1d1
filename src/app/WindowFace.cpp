/*
 * Turns calls from outside into the window's own events and reports back what they changed. Reads
 * go straight to the form's player and the shared playlist state, so nothing is cached except
 * whether playback was last seen running. That flag is compared at the end of each form event,
 * which is how a change of playback becomes a signal.
 */
#include "app/WindowFace.h"

#include <QCheckBox>
#include <QFile>
#include <utility>

#include "app/TForm1.h"
#include "app/WindowActivation.h"
#include "playlist/FileNamePart.h"

// `playing_` is initialised through Mode(), which needs `form_` set first and the form's player
// already in place.
WindowFace::WindowFace(TForm1& form, const PlaylistState& state)
    : form_(form), state_(state), playing_(Mode() == PlayerMode::Playing) {
    connect(&form, &TForm1::Jumped, this, &WindowFace::Jumped);
    connect(&form, &TForm1::EventEnded, this, [this] {
        emit EventEnded();
        const bool playing = Mode() == PlayerMode::Playing;
        // The exchange stores the new state before the signal goes out. Next during playback stops
        // and starts within one event, so true meets true and nothing is emitted.
        if (playing != std::exchange(playing_, playing)) emit PlayingChanged(playing);
    });
}

PlayerMode WindowFace::Mode() const { return form_.MediaPlayer1->GetMode(); }

int32_t WindowFace::PositionMs() const { return form_.MediaPlayer1->GetPosition(); }

std::optional<WindowFace::Track> WindowFace::LoadedTrack() const {
    MediaPlayer& player = *form_.MediaPlayer1;
    // After a failed Open, FileName still names the file that failed; this check keeps it from
    // being reported as loaded.
    if (player.GetMode() == PlayerMode::NotReady) return std::nullopt;
    const QString path = QFile::decodeName(QByteArray::fromStdString(player.FileName));
    return Track{state_.CurrentIndex, player.FileName, FileNamePart(path), player.GetLength(),
                 player.GetTags()};
}

bool WindowFace::ModalWindowOpen() const { return form_.ModalWindowOpen(); }

void WindowFace::PressPlay() { form_.RunEvent(&TForm1::Button3Click); }

void WindowFace::PressPause() { form_.RunEvent(&TForm1::Button4Click); }

void WindowFace::PressStop() { form_.RunEvent(&TForm1::Button5Click); }

void WindowFace::PressNext() { form_.RunEvent(&TForm1::Button6Click); }

void WindowFace::PressPrevious() { form_.RunEvent(&TForm1::PreviousClick); }

void WindowFace::PressExit() { form_.RunEvent(&TForm1::Button2Click); }

void WindowFace::JumpTo(int32_t positionMs) {
    form_.RunEvent([this, positionMs] { form_.JumpTo(positionMs); });
}

// A box's toggled signal runs its click handler.
void WindowFace::SetRepeatTrack(bool on) { form_.CheckBox2->setChecked(on); }

// Setting the value the box already has emits no toggled signal, so no handler runs.
void WindowFace::SetRandomOrder(bool on) { form_.CheckBox1->setChecked(on); }

void WindowFace::OpenFiles(const OutsideFiles& files) { form_.OpenFiles(files); }

void WindowFace::Raise(const QString& startupToken) { RaiseWindow(form_, startupToken); }
