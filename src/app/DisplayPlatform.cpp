#include "app/DisplayPlatform.h"

#include <QByteArray>

void ChooseDisplayPlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    // X11 stays the fallback when the Wayland connection or Qt's Wayland plugin is missing.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("wayland;xcb"));
}

bool WaylandFirst() { return qgetenv("QT_QPA_PLATFORM").startsWith("wayland"); }
