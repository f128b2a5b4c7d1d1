#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/OutsideFiles.h"

// The one way from a door to the window for names from outside: what they are on disk (a stat
// each, a dropped folder's listing) is found out on a worker thread of its own, never the
// window's, and the files reach the window from its event loop. A disk that hangs (a dead share)
// holds the worker and the arrivals behind it, not the window.
//
// Arrivals keep their order: one worker takes them first come, first checked, and what arrives
// while a check hangs waits, joined to the arrivals before it, within the bounds of one arrival.
// Files checked while the window has not yet taken the ones before reach it with them, as one
// batch. The worker is never joined: one stuck in the kernel at exit is left there, and the state
// it shares is held by it as long as by the owner.
class OutsideFileCheck : public QObject {
  public:
    // `deliver` receives the checked files on this object's thread. The worker starts with the
    // first arrival.
    explicit OutsideFileCheck(std::function<void(OutsideFiles)> deliver,
                              FileKindCheck kindOf = KindOfFile);
    // Returns at once, whatever the worker is doing; what it has not delivered is dropped.
    ~OutsideFileCheck() override;

    // Hands `names` to the worker and returns at once; their files reach `deliver` after those of
    // every earlier arrival.
    void Check(const OutsideNames& names);

  private:
    struct Shared;
    static void Work(std::shared_ptr<Shared> shared);
    void Deliver();

    std::function<void(OutsideFiles)> deliver_;
    std::shared_ptr<Shared> shared_;
};
