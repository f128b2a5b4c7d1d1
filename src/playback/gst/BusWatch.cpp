/*
 * Turns readiness of the bus's descriptor into handler calls, popping until the bus is empty.
 */
#include "playback/gst/BusWatch.h"

using gstsupport::MessagePtr;

BusWatch::BusWatch(GstElement* pipeline, std::function<void(GstMessage*)> handle)
    : bus_(gst_element_get_bus(pipeline)), handle_(std::move(handle)) {
    GPollFD pollFd{};
    gst_bus_get_pollfd(bus_.get(), &pollFd);
    notifier_ = std::make_unique<QSocketNotifier>(pollFd.fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Drain(); });
}

BusWatch::~BusWatch() {
    // Goes first, so that no activation can reach Drain during teardown.
    notifier_.reset();
    Drop();
}

// The handler must not destroy this watch: the loop uses bus_ again once it returns.
void BusWatch::Drain() {
    while (MessagePtr message{gst_bus_pop(bus_.get())}) handle_(message.get());
}

void BusWatch::Drop() {
    while (MessagePtr message{gst_bus_pop(bus_.get())}) {
    }
}
