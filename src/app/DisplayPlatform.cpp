#include "app/DisplayPlatform.h"

#include <QByteArray>

void ChooseDisplayPlatform() {
    // On X11, Qt hands each repaint to the server in shared memory, and before it paints again it
    // waits for the server's reply through its event thread: measured while a track plays, that
    // was about three of the program's thirteen wake-ups a second, for the position bar's
    // repaint. The window is small, so its pixels go through the connection instead.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    // X11 stays the fallback when the Wayland connection or Qt's Wayland plugin is missing.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
}

bool WaylandFirst() { return qgetenv("QT_QPA_PLATFORM").startsWith("wayland"); }
