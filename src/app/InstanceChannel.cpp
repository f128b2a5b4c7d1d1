#include "app/InstanceChannel.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaObject>
#include <cstdlib>

namespace {

const QString ServiceName = QStringLiteral("io.github.svirac.svirac");
const QString ObjectPath = QStringLiteral("/io/github/svirac/svirac");
// A first start that is still building its window answers once its event loop runs.
constexpr int HandOverTimeoutMs = 20000;

}  // namespace

void InstanceChannel::SetReceiver(std::function<void(const Request&)> receiver) {
    receiver_ = std::move(receiver);
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void InstanceChannel::Open(const QList<QByteArray>& files, const QStringList& refused,
                           const QString& activationToken) {
    // Any program of the session may call: what it sends goes through the bounds of every door.
    Request request{{}, BoundedActivationToken(activationToken)};
    for (const QByteArray& file : files) {
        const std::string name = file.toStdString();
        if (file.startsWith('/')) {
            request.names.Take(name, name);
        } else {
            request.names.Refuse("Not a local file", name);
        }
    }
    for (const QString& line : refused) request.names.AddRefusal(line);
    // Calls that come before the event loop takes them wait as one arrival, so that thousands
    // of calls hold no more than one.
    if (waiting_) {
        waiting_->names.Append(request.names);
        if (!request.activationToken.isEmpty()) waiting_->activationToken = request.activationToken;
        return;
    }
    waiting_ = std::move(request);
    // The caller gets its answer first: adding may open a track, or an error box.
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void InstanceChannel::Deliver() {
    if (!receiver_ || !waiting_) return;
    const Request request = std::move(*waiting_);
    waiting_.reset();
    receiver_(request);
}

InstanceRole ClaimOrHandOver(QDBusConnection bus, InstanceChannel& channel,
                             const InstanceChannel::Request& request) {
    if (!bus.isConnected()) return InstanceRole::Alone;
    qDBusRegisterMetaType<QList<QByteArray>>();
    // The object is there before the name, so a call that finds the name finds the object.
    if (!bus.registerObject(ObjectPath, &channel, QDBusConnection::ExportAllSlots)) {
        return InstanceRole::Alone;
    }
    // The names as this start took them; the player that takes them looks at them on disk.
    QList<QByteArray> files;
    QStringList refused;
    for (const OutsideNames::Name& name : request.names.names) {
        if (name.as == OutsideNames::Name::As::Refused) {
            refused.push_back(name.refusal);
        } else {
            files.push_back(QByteArray::fromStdString(name.path));
        }
    }
    // A player that owns the name but ends before it answers leaves the name free: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
            bus.interface()->registerService(ServiceName,
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (!claimed.isValid()) break;
        if (claimed.value() == QDBusConnectionInterface::ServiceRegistered) {
            return InstanceRole::First;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, ObjectPath, ServiceName,
                                                           QStringLiteral("Open"));
        call << QVariant::fromValue(files) << refused << request.activationToken;
        if (bus.call(call, QDBus::Block, HandOverTimeoutMs).type() == QDBusMessage::ReplyMessage) {
            bus.unregisterObject(ObjectPath);
            return InstanceRole::HandedOver;
        }
    }
    bus.unregisterObject(ObjectPath);
    return InstanceRole::Alone;
}

QString StartupToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        if (const char* value = std::getenv(name); value && *value)
            return BoundedActivationToken(QString::fromUtf8(value));
    }
    return {};
}
