/*
 * Drives OnTimer from a QTimer, whose own active state is the only enabled flag.
 */
#pragma once

#include <QTimer>

#include "playback/IntervalTimer.h"

class QtIntervalTimer : public IntervalTimer {
  public:
    explicit QtIntervalTimer(int intervalMs);

    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};
