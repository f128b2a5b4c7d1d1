/*
 * Holds at most one portal inhibit request while a track plays, without making playback wait for
 * the bus. SetPlaying records the wanted state and Request asks asynchronously; the reply handler
 * then keeps the handle if playback is still wanted, or closes it at once. A request on its way or
 * a handle in force stops repeated SetPlaying(true) calls from asking twice.
 */
#include "app/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr uint InhibitSuspend = 4;
// At exit the withdrawal is waited for, briefly: the program ends right after.
constexpr int ExitWithdrawTimeoutMs = 500;

}  // namespace

SleepInhibitor::~SleepInhibitor() {
    if (!handle_.isEmpty()) Withdraw(handle_, true);
}

void SleepInhibitor::SetPlaying(bool playing) {
    playing_ = playing;
    if (playing_ && handle_.isEmpty() && !requesting_) Request();
    // While a request is on its way handle_ is still empty, so a stop only clears playing_ and the
    // reply handler withdraws.
    if (!playing_ && !handle_.isEmpty()) {
        Withdraw(handle_, false);
        handle_.clear();
    }
}

void SleepInhibitor::Request() {
    if (!bus_.isConnected()) return;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Inhibit"),
        QStringLiteral("Inhibit"));
    inhibit << QString() << InhibitSuspend
            << QVariantMap{{QStringLiteral("reason"), QStringLiteral("Playing music")}};
    requesting_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
    // Naming this as the context drops the connection on destruction, so a late reply cannot reach
    // a dead object.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // Cleared before the error check, so that after a failure the next
                // SetPlaying(true) asks again.
                requesting_ = false;
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) return;  // no portal: play on, saying nothing
                const QString handle = reply.value().path();
                // Playback may have ended, or ended and started again, meanwhile.
                if (playing_)
                    handle_ = handle;
                else
                    Withdraw(handle, false);
            });
}

void SleepInhibitor::Withdraw(const QString& handle, bool waiting) {
    const QDBusMessage close = QDBusMessage::createMethodCall(
        PortalService, handle, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Close"));
    if (waiting)
        bus_.call(close, QDBus::Block, ExitWithdrawTimeoutMs);
    else
        bus_.asyncCall(close);
}
