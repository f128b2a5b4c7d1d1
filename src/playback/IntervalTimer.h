#pragma once

#include <functional>
#include <stdexcept>

// Raised when the system cannot give the program a resource it asked for.
class EOutOfResources : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The position timer: calls OnTimer every interval while enabled.
class IntervalTimer {
  public:
    virtual ~IntervalTimer() = default;

    // Enabling a disabled timer starts a fresh period; enabling an enabled one changes nothing.
    // Throws EOutOfResources "Not enough timers available" when no timer can be had.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;

    std::function<void()> OnTimer;
};
