#pragma once

#include <gst/gst.h>

#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "playback/gst/GstSupport.h"

// Hands every message of a pipeline's bus to `handle` on the main thread: the bus's poll
// descriptor sits on a QSocketNotifier. Messages still on the bus when the watch is destroyed are
// dropped, so nothing a replaced pipeline said reaches its successor.
class BusWatch {
  public:
    BusWatch(GstElement* pipeline, std::function<void(GstMessage*)> handle);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;

  private:
    // Takes the messages that are on the bus now, in order.
    void Drain();
    // Drops the messages that are on the bus now.
    void Drop();

    gstsupport::GstPtr<GstBus> bus_;
    std::function<void(GstMessage*)> handle_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
