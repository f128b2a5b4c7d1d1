#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "app/AppIcon.h"
#include "app/AppTitle.h"
#include "app/DisplayPlatform.h"
#include "app/MprisService.h"
#include "app/SleepInhibitor.h"
#include "app/TForm1.h"
#include "playback/gst/GstMediaPlayer.h"

namespace {

bool HasDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name); value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "svirac needs a graphical display, and none is set (DISPLAY is empty).\n");
        return 1;
    }
    PlaylistState playlist;
    RandomGenerator generator;
    const QString title = AppTitleFromExecutable(QFile::decodeName(argv[0]));
    ChooseDisplayPlatform();
    // Qt gives a window with an empty title the program's name, which it takes from argv[0].
    // On X11 the window clears that title again; a Wayland compositor keeps what it was sent, so
    // there Qt gets no name.
    char noName[] = "";
    if (WaylandFirst()) argv[0] = noName;
    QApplication app(argc, argv);
    // Qt would fill the window's empty title bar with the application name.
    QCoreApplication::setApplicationName(QString());
    // Lets the desktop match the window with its menu entry (svirac.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("svirac"));
    // For the dialogs; the SVG's sizes come from the event loop, once the window shows.
    app.setWindowIcon(PixelAppIcon());
    QMetaObject::invokeMethod(
        &app, [] { QApplication::setWindowIcon(AppIcon()); }, Qt::QueuedConnection);

    int exitCode;
    {
        // No suspend while a track plays; withdrawn at exit once the sound has stopped.
        SleepInhibitor sleep(QDBusConnection::sessionBus());
        TForm1 form(playlist, generator,
                    {std::make_unique<GstMediaPlayer>(std::string(), title.toStdString()), nullptr,
                     nullptr, nullptr},
                    title);
        // The desktop's media keys; without a session bus the program goes on without them.
        MprisService mpris(form, playlist, title);
        mpris.Publish(QDBusConnection::sessionBus());
        QObject::connect(&mpris, &MprisService::PlayerPropertiesChanged, &sleep,
                         [&sleep, &mpris](const QVariantMap& changed) {
                             if (changed.contains(QStringLiteral("PlaybackStatus")))
                                 sleep.SetPlaying(mpris.Control().PlaybackStatus() ==
                                                  RemoteControl::Status::Playing);
                         });
        form.show();
        exitCode = app.exec();
    }
    return exitCode;
}
