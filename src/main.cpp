#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/AppIcon.h"
#include "app/AppTitle.h"
#include "app/CommandLine.h"
#include "app/DisplayPlatform.h"
#include "app/DropTarget.h"
#include "app/ExitWatch.h"
#include "app/InstanceChannel.h"
#include "app/MprisService.h"
#include "app/OutsideFileCheck.h"
#include "app/SleepInhibitor.h"
#include "app/TForm1.h"
#include "app/WindowFace.h"
#include "playback/gst/GstMediaPlayer.h"

namespace {

bool HasDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) return true;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* value = std::getenv(name); value && *value) return true;
    }
    return false;
}

std::string WorkingFolder() {
    std::string folder(4096, '\0');
    while (!getcwd(folder.data(), folder.size())) {
        if (errno != ERANGE) return "/";
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), WorkingFolder());
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::puts("svirac " SVIRAC_VERSION);
            return 0;
        case CommandLine::Action::Wrong:
            std::fputs(commandLine.error.c_str(), stderr);
            return 2;
        case CommandLine::Action::Play:
            break;
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "svirac needs a graphical display, and none is set (DISPLAY is empty).\n");
        return 1;
    }
    // Read before the application object, which takes DESKTOP_STARTUP_ID for its own window.
    const InstanceChannel::Request request{commandLine.names, StartupToken()};
    PlaylistState playlist;
    RandomGenerator generator;
    const QString title = AppTitleFromExecutable(QFile::decodeName(argv[0]));
    ChooseDisplayPlatform();
    // Qt gives a window with an empty title the program's name, which it takes from argv[0].
    // On X11 the window clears that title again; a Wayland compositor keeps what it was sent, so
    // there Qt gets no name. Qt sees no other argument: they are files, whatever they look like.
    char noName[] = "";
    if (WaylandFirst()) argv[0] = noName;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Before any window: of two starts at once, one plays and the other hands its files over.
    InstanceChannel instance;
    if (ClaimOrHandOver(QDBusConnection::sessionBus(), instance, request) ==
        InstanceRole::HandedOver) {
        return 0;
    }
    // Qt would fill the window's empty title bar with the application name.
    QCoreApplication::setApplicationName(QString());
    // Lets the desktop match the window with its menu entry (svirac.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("svirac"));
    // The file dialog and the message boxes in the window's font, as the original system draws
    // its dialogs in the one font its windows use; and one font in memory, not two (the default
    // and its bold, about 0.4 MiB while the player runs).
    QApplication::setFont(WindowFont());
    // Every window's icon, the main window's and the dialogs'; the larger sizes come from the
    // event loop, once the window shows.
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
        // The doors from outside reach the window through its face alone; the files they bring,
        // once a worker has looked at them on disk.
        WindowFace face(form, playlist);
        OutsideFileCheck check([&face](const OutsideFiles& files) { face.OpenFiles(files); });
        // The desktop's media keys; without a session bus the program goes on without them.
        MprisService mpris(face, title);
        mpris.Publish(QDBusConnection::sessionBus());
        // A later start and the media keys' OpenUri: the window comes forward, the files go in.
        const auto open = [&face, &check](const OutsideNames& names, const QString& startupToken) {
            face.Raise(startupToken);
            check.Check(names);
        };
        instance.SetReceiver([&](const InstanceChannel::Request& later) {
            open(later.names, later.activationToken);
        });
        mpris.OnOpen = [&](const OutsideNames& names) { open(names, {}); };
        DropTarget drops(form, check);
        QObject::connect(&face, &WindowFace::PlayingChanged, &sleep, &SleepInhibitor::SetPlaying);
        form.show();
        // This start's own files, from the event loop once the window shows.
        check.Check(request.names);
        exitCode = app.exec();
        EndProcessSoon(exitCode);
        instance.SetReceiver(nullptr);
    }
    return exitCode;
}
