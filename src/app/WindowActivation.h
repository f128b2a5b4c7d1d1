#pragma once

#include <QString>

class QWidget;

// Shows `window` on top, from minimized too. `startupToken` is the token a desktop launcher gave
// the start that asked for it (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on Wayland): it
// lets the window take the focus, and ends the launcher's start-up feedback. Empty for none.
void RaiseWindow(QWidget& window, const QString& startupToken);
