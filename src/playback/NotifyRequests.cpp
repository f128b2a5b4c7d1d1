/*
 * Two flags decide which result a command posts, and the handler runs later from the event loop,
 * not inside the command.
 */
#include "playback/NotifyRequests.h"

#include <QMetaObject>

void NotifyRequests::WaitingCommandDone() {
    if (playPending_) {
        playPending_ = false;
        Post(NotifyResult::Aborted);
    }
    // With a play pending and the arm set, one call posts Aborted first, then Successful.
    if (armed_) {
        armed_ = false;
        Post(NotifyResult::Successful);
    }
}

void NotifyRequests::Open(bool deviceWasOpen, const std::function<void()>& closeDevice,
                          const std::function<void()>& openFile) {
    if (deviceWasOpen) {
        // Outside the try: if this throws, both flags keep their values.
        closeDevice();
        WaitingCommandDone();
    }
    try {
        openFile();
    } catch (...) {
        if (!deviceWasOpen) armed_ = false;
        throw;
    }
    if (!deviceWasOpen) WaitingCommandDone();
}

void NotifyRequests::PlayRequested() {
    if (playPending_) Post(NotifyResult::Superseded);
    playPending_ = true;
    armed_ = false;
}

void NotifyRequests::PlayEnded(NotifyResult result) {
    if (!playPending_) return;
    playPending_ = false;
    Post(result);
}

void NotifyRequests::Post(NotifyResult result) {
    QMetaObject::invokeMethod(
        &context_,
        [this, result] {
            // OnNotify is read on delivery, so a handler set after posting still gets the result.
            if (player_.OnNotify) player_.OnNotify(result);
        },
        Qt::QueuedConnection);
}
