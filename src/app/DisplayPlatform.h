#pragma once

// Runs svirac natively on Wayland whenever a Wayland display is set (WAYLAND_DISPLAY), through
// X11 otherwise. Qt itself would go through XWayland in a GNOME session, Debian's default.
// A platform that the user set (QT_QPA_PLATFORM) stays. Call before the QApplication is made.
void ChooseDisplayPlatform();

// Whether Qt tries Wayland first, as chosen above or by the user.
bool WaylandFirst();
