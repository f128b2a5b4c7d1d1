#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/OutsideFiles.h"

// One player per desktop login. The first start owns the name io.github.svirac.svirac on the
// session bus; a later start hands its files to it and ends. The name is claimed before any
// window is built, so of two starts at once one plays and the other hands over.
//
// On the bus: object /io/github/svirac/svirac, interface io.github.svirac.svirac, method
// Open(aay files, as refused, s activationToken): the files as absolute paths (bytes), the
// lines of the arguments that were refused, and the start-up token the later start was given.
// With no files and nothing refused it raises the window.
class InstanceChannel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.svirac.svirac")

  public:
    struct Request {
        OutsideNames names;
        QString activationToken;
    };

    // Runs the requests from the event loop; those that came since it last ran arrive as one,
    // in the order they came. Until it is set, requests wait.
    void SetReceiver(std::function<void(const Request&)> receiver);

  public slots:
    void Open(const QList<QByteArray>& files, const QStringList& refused,
              const QString& activationToken);

  private:
    void Deliver();

    std::function<void(const Request&)> receiver_;
    std::optional<Request> waiting_;
};

enum class InstanceRole {
    First,       // this process owns the name and plays
    HandedOver,  // a running player took the request: end now
    Alone,       // no session bus: play on its own
};

// Claims the name for `channel`, or hands `request` to the player that owns it.
InstanceRole ClaimOrHandOver(QDBusConnection bus, InstanceChannel& channel,
                             const InstanceChannel::Request& request);

// The start-up token that the desktop gave this process: XDG_ACTIVATION_TOKEN on Wayland,
// DESKTOP_STARTUP_ID on X11. Read before the application object, which takes the latter.
QString StartupToken();
