#include "app/QtIntervalTimer.h"

QtIntervalTimer::QtIntervalTimer(int intervalMs) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (OnTimer) OnTimer();
    });
}

void QtIntervalTimer::SetEnabled(bool enabled) {
    if (!enabled) {
        timer_.stop();
        return;
    }
    // QTimer::start() restarts a running timer; an enabled timer must keep its period.
    if (timer_.isActive()) return;
    timer_.start();
    if (!timer_.isActive()) throw EOutOfResources("Not enough timers available");
}
