#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "app/MimeTypes.h"
#include "app/OutsideFiles.h"
#include "app/RemoteControl.h"

// The program on the session bus as an MPRIS 2 media player, so that the desktop's media keys and
// player controls reach the window. The D-Bus methods hand their work to RemoteControl; the
// properties read the player and the playlist as they are, through the window's face.
class MprisService : public QObject {
    Q_OBJECT

  public:
    MprisService(WindowFace& face, QString identity);

    // Registers the object and takes the bus name org.mpris.MediaPlayer2.svirac (a second
    // instance takes ...svirac.instance<pid>). Returns false, saying nothing, without a bus.
    bool Publish(QDBusConnection bus);

    // Runs `command` from the event loop. A D-Bus call is answered first, so that a command that
    // ends in an error box never keeps the caller waiting for its OK.
    void Later(std::function<void(RemoteControl&)> command);

    const RemoteControl& Control() const { return control_; }
    RemoteControl& Control() { return control_; }
    const QString& Identity() const { return identity_; }
    // The Player properties that change with the playlist and the player, by name.
    QVariantMap ChangingPlayerProperties() const;
    QVariantMap Metadata() const;
    // The loaded track's id in Metadata; empty with nothing loaded.
    QString TrackId() const;
    // Jumps to `positionUs` of the track `trackId`, unless another track is loaded by then or the
    // position lies outside the track.
    void SetPositionLater(const QString& trackId, qlonglong positionUs);

    // OpenUri: what a file:// URI names goes where the files of a second start go.
    std::function<void(const OutsideNames&)> OnOpen;
    void OpenUri(const QString& uri);

  signals:
    // After an event of the window: the Player properties that changed since the last report.
    void PlayerPropertiesChanged(const QVariantMap& changed);
    // After an event that moved the position other than by playing on (a press on the bar, a
    // seek from the bus): where playback is now.
    void Seeked(qlonglong positionUs);

  private:
    void ReportChanges();

    RemoteControl control_;
    QString identity_;
    QVariantMap reported_;
    // A jump moved the player since the last report.
    bool jumped_ = false;
};

// org.mpris.MediaPlayer2: the application as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ Always)
    Q_PROPERTY(bool CanRaise READ Always)
    Q_PROPERTY(bool HasTrackList READ Never)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ UriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ MimeTypes)

  public:
    explicit MprisRootAdaptor(MprisService& service)
        : QDBusAbstractAdaptor(&service), service_(service) {}

    bool Always() const { return true; }
    bool Never() const { return false; }
    QString Identity() const { return service_.Identity(); }
    QString DesktopEntry() const { return QStringLiteral("svirac"); }
    QStringList UriSchemes() const { return {QStringLiteral("file")}; }
    QStringList MimeTypes() const { return SupportedMimeTypes(); }

  public slots:
    void Raise() { service_.Later(&RemoteControl::Raise); }
    void Quit() { service_.Later(&RemoteControl::Quit); }

  private:
    MprisService& service_;
};

// org.mpris.MediaPlayer2.Player: the transport, the two options and seeking.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double Rate READ One)
    Q_PROPERTY(double MinimumRate READ One)
    Q_PROPERTY(double MaximumRate READ One)
    Q_PROPERTY(double Volume READ One)
    Q_PROPERTY(bool CanControl READ Always)
    Q_PROPERTY(bool CanGoNext READ HasTracks)
    Q_PROPERTY(bool CanPlay READ HasTracks)
    Q_PROPERTY(bool CanPause READ HasTracks)
    Q_PROPERTY(bool CanGoPrevious READ HasPrevious)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)

  public:
    explicit MprisPlayerAdaptor(MprisService& service);

    QString PlaybackStatus() const;
    QVariantMap Metadata() const { return service_.Metadata(); }
    qlonglong Position() const { return service_.Control().PositionUs(); }
    double One() const { return 1.0; }
    bool Always() const { return true; }
    bool HasTracks() const { return service_.Control().HasTracks(); }
    bool HasPrevious() const { return service_.Control().HasPrevious(); }
    bool CanSeek() const { return !service_.TrackId().isEmpty(); }
    QString LoopStatus() const;
    // "Track" repeats the track; "Playlist" and "None" both mean the playlist goes on, and starts
    // over after its last track, as it always does.
    void SetLoopStatus(const QString& status);
    bool Shuffle() const { return service_.Control().RandomOrder(); }
    void SetShuffle(bool on) { service_.Control().SetRandomOrder(on); }

  public slots:
    void Next() { service_.Later(&RemoteControl::Next); }
    void Previous() { service_.Later(&RemoteControl::Previous); }
    void Pause() { service_.Later(&RemoteControl::Pause); }
    void PlayPause() { service_.Later(&RemoteControl::PlayPause); }
    void Stop() { service_.Later(&RemoteControl::Stop); }
    void Play() { service_.Later(&RemoteControl::Play); }
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    void OpenUri(const QString& Uri) { service_.OpenUri(Uri); }

  signals:
    void Seeked(qlonglong Position);

  private:
    MprisService& service_;
};
