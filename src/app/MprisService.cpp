#include "app/MprisService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>

#include "app/CommandLine.h"
#include "app/TForm1.h"

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.svirac");

QString StatusName(RemoteControl::Status status) {
    switch (status) {
        case RemoteControl::Status::Playing:
            return QStringLiteral("Playing");
        case RemoteControl::Status::Paused:
            return QStringLiteral("Paused");
        case RemoteControl::Status::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

}  // namespace

MprisService::MprisService(TForm1& form, const PlaylistState& state, QString identity)
    : form_(form), control_(form, state), identity_(std::move(identity)) {
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    reported_ = ChangingPlayerProperties();
    form_.AfterEvent = [this] { ReportChanges(); };
}

MprisService::~MprisService() { form_.AfterEvent = nullptr; }

bool MprisService::Publish(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.registerObject(ObjectPath, this)) return false;
    // Several players may run at once; the interface names the later ones by their process.
    if (!bus.registerService(ServiceName) &&
        !bus.registerService(ServiceName + QStringLiteral(".instance") +
                             QString::number(QCoreApplication::applicationPid()))) {
        bus.unregisterObject(ObjectPath);
        return false;
    }
    connect(this, &MprisService::PlayerPropertiesChanged, this,
            [bus](const QVariantMap& changed) mutable {
                QDBusMessage signal = QDBusMessage::createSignal(
                    ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"));
                signal << PlayerInterface << changed << QStringList();
                bus.send(signal);
            });
    return true;
}

void MprisService::Later(std::function<void(RemoteControl&)> command) {
    QMetaObject::invokeMethod(
        this, [this, command = std::move(command)] { command(control_); }, Qt::QueuedConnection);
}

QVariantMap MprisService::Metadata() const {
    const std::optional<RemoteControl::Track> track = control_.LoadedTrack();
    if (!track) return {};
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QStringLiteral("/svirac/track/%1").arg(track->position)))},
        {QStringLiteral("xesam:title"), track->title},
        {QStringLiteral("mpris:length"), qlonglong{track->lengthUs}},
    };
}

QVariantMap MprisService::ChangingPlayerProperties() const {
    const bool hasTracks = control_.HasTracks();
    return {
        {QStringLiteral("PlaybackStatus"), StatusName(control_.PlaybackStatus())},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanGoNext"), hasTracks},
        {QStringLiteral("CanPlay"), hasTracks},
        {QStringLiteral("CanPause"), hasTracks},
    };
}

void MprisService::ReportChanges() {
    QVariantMap now = ChangingPlayerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (reported_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    reported_ = std::move(now);
    if (!changed.isEmpty()) emit PlayerPropertiesChanged(changed);
}

void MprisService::OpenUri(const QString& uri) {
    if (!OnOpen) return;
    OutsideFiles files = FilesOfArguments({uri.toStdString()}, "/");
    QMetaObject::invokeMethod(
        this, [this, files = std::move(files)] { OnOpen(files); }, Qt::QueuedConnection);
}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return StatusName(service_.Control().PlaybackStatus());
}

void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}
