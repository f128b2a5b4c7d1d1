#pragma once

#include <QObject>

#include "playback/MediaPlayer.h"

// The notification bookkeeping that every MediaPlayer shares: at most one play request pending,
// the one-shot arm of SetNotify, and delivery to OnNotify through the main thread's event queue.
// Queued deliveries die with this object, so nothing reaches a destroyed player's owner.
class NotifyRequests {
  public:
    explicit NotifyRequests(MediaPlayer& player) : player_(player) {}

    void SetArmed(bool armed) { armed_ = armed; }
    // A waiting command (close, stop, pause, seek) ended: it aborts a pending play request and
    // completes its own request when armed.
    void WaitingCommandDone();
    // Play or resume: supersedes a pending request and asks anew, using the arm up.
    void PlayRequested();
    // Playback reached its end (Successful) or failed (Failure).
    void PlayEnded(NotifyResult result);
    bool PlayPending() const { return playPending_; }

  private:
    void Post(NotifyResult result);

    MediaPlayer& player_;
    QObject context_;
    bool armed_ = false;
    bool playPending_ = false;
};
