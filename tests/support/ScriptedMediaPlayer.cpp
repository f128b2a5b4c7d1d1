/*
 * Keeps a pretended track as a mode, a position and a length, with no sound and no clock of its
 * own. Commands such as Play and Stop are logged first, then refused without a device, then change
 * that state and tell notify_ what became of the pending play. Playing time passes only through
 * Advance, and BreakPlayback ends a play early. A slow open stays half done until FinishOpening
 * settles it.
 */
#include "ScriptedMediaPlayer.h"

#include <algorithm>

void ScriptedMediaPlayer::RequireDevice() const {
    if (!open_) throw EMCIDeviceError(NoDeviceOpenMessage);
}

// A scripted failure is looked up first, so a path given to both AddTrack and FailOpen fails.
std::string ScriptedMediaPlayer::OpenFailure() const {
    const auto failure = openFailures_.find(FileName);
    if (failure != openFailures_.end()) return failure->second;
    return lengthsMs_.count(FileName) ? std::string() : "Resource not found.";
}

void ScriptedMediaPlayer::Open() {
    Commands.push_back("Open " + FileName);
    NextFile.clear();
    notify_.Open(
        open_, [this] { open_ = opening_ = false; },
        [this] {
            open_ = true;
            mode_ = PlayerMode::Stopped;
            positionMs_ = 0;
            // A slow open returns before OpenFailure is asked, so its failure surfaces in
            // FinishOpening, not as an exception here.
            if (slowOpens_.count(FileName)) {
                opening_ = true;
                lengthMs_ = 0;
                return;
            }
            const std::string failure = OpenFailure();
            if (!failure.empty()) {
                // Set true above, so it is cleared before the throw; otherwise RequireDevice would
                // let later commands through.
                open_ = false;
                throw EMCIDeviceError(failure);
            }
            lengthMs_ = lengthsMs_.at(FileName);
        });
}

void ScriptedMediaPlayer::FinishOpening() {
    if (!Opening()) return;
    opening_ = false;
    const std::string failure = OpenFailure();
    if (!failure.empty()) {
        open_ = false;
        notify_.PlayEnded(NotifyResult::Failure);
    } else {
        lengthMs_ = lengthsMs_.at(FileName);
        // SetPosition had no length to clamp to during the opening: 5000 asked of a 3000 ms track
        // becomes 3000 here.
        positionMs_ = std::min(positionMs_, lengthMs_);
    }
    // Queued, so OnOpened runs from the event loop; destroying openedCalls_ drops a call still
    // waiting.
    QMetaObject::invokeMethod(
        &openedCalls_,
        [this, failure] {
            const EMCIDeviceError error(failure);
            if (OnOpened) OnOpened(failure.empty() ? nullptr : &error);
        },
        Qt::QueuedConnection);
}

void ScriptedMediaPlayer::Close() {
    Commands.push_back("Close");
    if (!open_) return;
    open_ = false;
    notify_.WaitingCommandDone();
}

TrackTags ScriptedMediaPlayer::GetTags() {
    const auto tags = tags_.find(FileName);
    return open_ && tags != tags_.end() ? tags->second : TrackTags{};
}

void ScriptedMediaPlayer::Play() {
    Commands.push_back("Play");
    RequireDevice();
    if (!opening_ && positionMs_ == lengthMs_) positionMs_ = 0;
    mode_ = PlayerMode::Playing;
    notify_.PlayRequested();
}

// In any mode but Playing and Paused this does nothing and logs nothing.
void ScriptedMediaPlayer::Pause() {
    RequireDevice();
    if (mode_ == PlayerMode::Playing) {
        Commands.push_back("Pause");
        mode_ = PlayerMode::Paused;
        notify_.WaitingCommandDone();
    } else if (mode_ == PlayerMode::Paused) {
        Commands.push_back("Resume");
        if (failNextResume_) {
            failNextResume_ = false;
            Play();
            return;
        }
        mode_ = PlayerMode::Playing;
        notify_.PlayRequested();
    }
}

void ScriptedMediaPlayer::Stop() {
    Commands.push_back("Stop");
    RequireDevice();
    mode_ = PlayerMode::Stopped;
    notify_.WaitingCommandDone();
}

void ScriptedMediaPlayer::SetPosition(int32_t positionMs) {
    Commands.push_back("SetPosition " + std::to_string(positionMs));
    RequireDevice();
    positionMs_ =
        opening_ ? std::max(positionMs, 0) : std::clamp(positionMs, 0, std::max(lengthMs_, 0));
    mode_ = PlayerMode::Stopped;
    notify_.WaitingCommandDone();
}

int32_t ScriptedMediaPlayer::GetLength() {
    RequireDevice();
    return lengthMs_;
}

void ScriptedMediaPlayer::Advance(int32_t ms) {
    if (!open_ || opening_ || mode_ != PlayerMode::Playing) return;
    // Time past the end is dropped: at 2900 of 3000 ms, Advance(500) stops at 3000. The mode is
    // then Stopped, so further calls report no second end.
    positionMs_ = std::min(lengthMs_, positionMs_ + ms);
    if (positionMs_ == lengthMs_) {
        mode_ = PlayerMode::Stopped;
        notify_.PlayEnded(NotifyResult::Successful);
    }
}

void ScriptedMediaPlayer::BreakPlayback() {
    if (!open_ || opening_ || mode_ != PlayerMode::Playing) return;
    mode_ = PlayerMode::Stopped;
    notify_.PlayEnded(NotifyResult::Failure);
}
