#pragma once

// Runs svirac natively on Wayland whenever a Wayland display is set (WAYLAND_DISPLAY), through
// X11 otherwise. Qt's own choice differs from build to build (some go by XDG_SESSION_TYPE, which a
// compositor started by hand leaves unset); svirac makes it, so that it knows it before Qt
// starts. A platform that the user set (QT_QPA_PLATFORM) stays. Call before the QApplication is
// made. Also keeps X11 repaints out of shared memory (see the note inside).
void ChooseDisplayPlatform();

// Whether Qt tries Wayland first, as chosen above or by the user.
bool WaylandFirst();
