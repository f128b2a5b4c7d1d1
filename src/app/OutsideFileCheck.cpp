#include "app/OutsideFileCheck.h"

#include <QMetaObject>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

struct OutsideFileCheck::Shared {
    // Set once, before the worker starts.
    FileKindCheck kindOf;

    std::mutex mutex;
    // The worker sleeps on it until an arrival waits or the owner is gone.
    std::condition_variable woken;
    // Guarded by `mutex`: the owner, null once it is destroyed; a delivery is posted to it only
    // under the lock, so none is posted to an owner being destroyed.
    OutsideFileCheck* owner = nullptr;
    // Guarded by `mutex`: the worker runs.
    bool started = false;
    // Guarded by `mutex`: arrivals not yet taken by the worker, as one, in order.
    OutsideNames waiting;
    // Guarded by `mutex`: files checked that the owner has not yet taken, and whether a delivery
    // to it is posted.
    OutsideFiles checked;
    bool deliveryPosted = false;
};

OutsideFileCheck::OutsideFileCheck(std::function<void(OutsideFiles)> deliver, FileKindCheck kindOf)
    : deliver_(std::move(deliver)), shared_(std::make_shared<Shared>()) {
    shared_->kindOf = std::move(kindOf);
    shared_->owner = this;
}

OutsideFileCheck::~OutsideFileCheck() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    shared_->woken.notify_one();
}

void OutsideFileCheck::Check(const OutsideNames& names) {
    if (names.empty()) return;
    const std::lock_guard lock(shared_->mutex);
    shared_->waiting.Append(names);
    if (!std::exchange(shared_->started, true)) std::thread(Work, shared_).detach();
    shared_->woken.notify_one();
}

void OutsideFileCheck::Work(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->woken.wait(lock, [&] { return !shared->owner || !shared->waiting.empty(); });
        if (!shared->owner) return;
        const OutsideNames names = std::exchange(shared->waiting, {});
        lock.unlock();
        const OutsideFiles files = FilesOnDisk(names, shared->kindOf);
        lock.lock();
        if (!shared->owner) return;
        shared->checked.Append(files);
        if (!std::exchange(shared->deliveryPosted, true)) {
            OutsideFileCheck* owner = shared->owner;
            QMetaObject::invokeMethod(
                owner, [owner] { owner->Deliver(); }, Qt::QueuedConnection);
        }
    }
}

void OutsideFileCheck::Deliver() {
    OutsideFiles files;
    {
        const std::lock_guard lock(shared_->mutex);
        files = std::exchange(shared_->checked, {});
        shared_->deliveryPosted = false;
    }
    deliver_(std::move(files));
}
