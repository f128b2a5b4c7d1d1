/*
 * Links the session bus with the window. MprisService holds the RemoteControl; its two adaptors,
 * exported with it, read and write properties on that control directly, while transport calls are
 * queued through Later(). The other way, each EventEnded of the window compares the current
 * properties with the last reported ones and emits the difference, which the connection made in
 * Publish() sends to the bus.
 */
#include "app/MprisService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <utility>

#include "app/CommandLine.h"

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.svirac");

const QString RepeatsTrack = QStringLiteral("Track");
const QString RepeatsPlaylist = QStringLiteral("Playlist");

QString LoopStatusName(const RemoteControl& control) {
    return control.RepeatTrack() ? RepeatsTrack : RepeatsPlaylist;
}

QString StatusName(RemoteControl::Status status) {
    // With no default case, the compiler can warn about a Status added later.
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

MprisService::MprisService(WindowFace& face, QString identity)
    : control_(face), identity_(std::move(identity)) {
    // The service, as their parent, owns and deletes the adaptors. registerObject() with its
    // default options exports these, not the service's own signals, so they must exist before
    // Publish().
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    // The starting state counts as reported, so the first report holds only what differs from it.
    reported_ = ChangingPlayerProperties();
    // Only noted here: several jumps within one event give a single Seeked, with the final
    // position.
    connect(&face, &WindowFace::Jumped, this, [this] { jumped_ = true; });
    connect(&face, &WindowFace::EventEnded, this, &MprisService::ReportChanges);
}

// The object is registered before the name, so a client that sees the name finds it. If both names
// are refused, the object is withdrawn again. Process 4242 would take the fallback name ending in
// ".instance4242".
bool MprisService::Publish(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.registerObject(ObjectPath, this)) return false;
    // Several players may run at once; the interface names the later ones by their process.
    if (!bus.registerService(ServiceName) &&
        !bus.registerService(ServiceName + QStringLiteral(".instance") +
                             QString::number(QCoreApplication::applicationPid()))) {
        bus.unregisterObject(ObjectPath);
        return false;
    }
    // Qt does not send PropertiesChanged for adaptor properties by itself, so the message is built
    // by hand.
    connect(this, &MprisService::PlayerPropertiesChanged, this,
            [bus](const QVariantMap& changed) mutable {
                QDBusMessage signal = QDBusMessage::createSignal(
                    ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"));
                // The last list is for properties named without a value; it is empty because each
                // change carries its value.
                signal << PlayerInterface << changed << QStringList();
                bus.send(signal);
            });
    return true;
}

void MprisService::Later(std::function<void(RemoteControl&)> command) {
    QMetaObject::invokeMethod(
        this, [this, command = std::move(command)] { command(control_); }, Qt::QueuedConnection);
}

QString MprisService::TrackId() const {
    const std::optional<RemoteControl::Track> track = control_.LoadedTrack();
    return track ? QStringLiteral("/svirac/track/%1").arg(track->position) : QString();
}

QVariantMap MprisService::Metadata() const {
    const std::optional<RemoteControl::Track> track = control_.LoadedTrack();
    if (!track) return {};
    const TrackTags& tags = track->tags;
    // An untitled track shows its file name. The id must travel as an object path and the length
    // as a 64-bit integer, in microseconds.
    QVariantMap metadata{
        {QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId()))},
        {QStringLiteral("xesam:title"),
         tags.title.empty() ? track->fileName : QString::fromStdString(tags.title)},
        {QStringLiteral("xesam:url"), track->url},
        {QStringLiteral("mpris:length"), qlonglong{track->lengthUs}},
    };
    if (!tags.artists.empty()) {
        QStringList artists;
        for (const std::string& artist : tags.artists) artists << QString::fromStdString(artist);
        metadata.insert(QStringLiteral("xesam:artist"), artists);
    }
    if (!tags.album.empty())
        metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(tags.album));
    return metadata;
}

void MprisService::SetPositionLater(const QString& trackId, qlonglong positionUs) {
    // Checked when the command runs, not when the call arrives, as a queued Next may have changed
    // the track. For a length of 180000000, that position is accepted; 180000001 and -1 are
    // ignored.
    Later([this, trackId, positionUs](RemoteControl& control) {
        const std::optional<RemoteControl::Track> track = control.LoadedTrack();
        if (track && trackId == TrackId() && positionUs >= 0 && positionUs <= track->lengthUs)
            control.JumpTo(positionUs);
    });
}

// The keys must match the property names of MprisPlayerAdaptor. Position is left out: clients
// follow it by themselves and hear of jumps through Seeked.
QVariantMap MprisService::ChangingPlayerProperties() const {
    const bool hasTracks = control_.HasTracks();
    return {
        {QStringLiteral("PlaybackStatus"), StatusName(control_.PlaybackStatus())},
        {QStringLiteral("Metadata"), Metadata()},
        {QStringLiteral("CanGoNext"), hasTracks},
        {QStringLiteral("CanGoPrevious"), control_.HasPrevious()},
        {QStringLiteral("CanPlay"), hasTracks},
        {QStringLiteral("CanPause"), hasTracks},
        {QStringLiteral("CanSeek"), control_.LoadedTrack().has_value()},
        {QStringLiteral("LoopStatus"), LoopStatusName(control_)},
        {QStringLiteral("Shuffle"), control_.RandomOrder()},
    };
}

void MprisService::ReportChanges() {
    QVariantMap now = ChangingPlayerProperties();
    QVariantMap changed;
    // The set of names is fixed, so walking the new map finds each difference. Metadata is one
    // entry and goes out whole.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (reported_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    // Stored before the signals go out, so a report started by a handler compares with the new
    // state. Properties precede Seeked, so clients learn of a new track before its position.
    reported_ = std::move(now);
    if (!changed.isEmpty()) emit PlayerPropertiesChanged(changed);
    if (std::exchange(jumped_, false)) emit Seeked(control_.PositionUs());
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), service_(service) {
    // Relays the signal, as only the adaptor's Seeked reaches the bus.
    connect(&service, &MprisService::Seeked, this, &MprisPlayerAdaptor::Seeked);
}

void MprisService::OpenUri(const QString& uri) {
    if (!OnOpen) return;
    OutsideNames names = NamesOfArguments({uri.toStdString()}, "/");
    // Queued as in Later(), so the caller has its answer before OnOpen runs.
    QMetaObject::invokeMethod(
        this, [this, names = std::move(names)] { OnOpen(names); }, Qt::QueuedConnection);
}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return StatusName(service_.Control().PlaybackStatus());
}

QString MprisPlayerAdaptor::LoopStatus() const { return LoopStatusName(service_.Control()); }

void MprisPlayerAdaptor::SetLoopStatus(const QString& status) {
    // Any other text leaves the setting as it is. "None" turns repeating off and then reads back
    // as "Playlist".
    if (status == RepeatsTrack || status == RepeatsPlaylist || status == QLatin1String("None"))
        service_.Control().SetRepeatTrack(status == RepeatsTrack);
}

void MprisPlayerAdaptor::Seek(qlonglong offsetUs) {
    service_.Later([offsetUs](RemoteControl& control) { control.Seek(offsetUs); });
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    service_.SetPositionLater(trackId.path(), positionUs);
}
