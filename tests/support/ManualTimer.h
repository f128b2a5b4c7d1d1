#pragma once

#include <cstdint>

#include "playback/IntervalTimer.h"

// An interval timer on a manual clock: ticks come only when the test moves time on.
class ManualTimer : public IntervalTimer {
  public:
    explicit ManualTimer(int32_t intervalMs = 1000) : intervalMs_(intervalMs) {}

    void SetEnabled(bool enabled) override {
        if (enabled && !enabled_) nextTickMs_ = nowMs_ + intervalMs_;
        enabled_ = enabled;
    }
    bool Enabled() const override { return enabled_; }

    int64_t NowMs() const { return nowMs_; }
    // Time left until the next tick; -1 while disabled.
    int64_t MsUntilTick() const { return enabled_ ? nextTickMs_ - nowMs_ : -1; }
    // Moves the clock by `ms`, which must not pass the next tick; fires it when reached.
    void Advance(int64_t ms) {
        MoveClock(ms);
        FireIfDue();
    }
    // The two halves of Advance, for a rig that lets other events of the same instant run first.
    void MoveClock(int64_t ms) { nowMs_ += ms; }
    void FireIfDue() {
        if (enabled_ && nowMs_ >= nextTickMs_) {
            nextTickMs_ += intervalMs_;
            if (OnTimer) OnTimer();
        }
    }

  private:
    int32_t intervalMs_;
    bool enabled_ = false;
    int64_t nowMs_ = 0;
    int64_t nextTickMs_ = 0;
};
