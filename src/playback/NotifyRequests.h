#pragma once

#include <QObject>
#include <functional>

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
    // Open: the close of an open device takes the arm, else the open itself does (and a failed
    // open uses it up without a notification). Rethrows what `openFile` throws.
    void Open(bool deviceWasOpen, const std::function<void()>& closeDevice,
              const std::function<void()>& openFile);
    // Play or resume: supersedes a pending request and asks anew, using the arm up.
    void PlayRequested();
    // Playback reached its end (Successful) or failed (Failure).
    void PlayEnded(NotifyResult result);

  private:
    void Post(NotifyResult result);

    MediaPlayer& player_;
    QObject context_;
    bool armed_ = false;
    bool playPending_ = false;
};
