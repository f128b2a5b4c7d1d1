#pragma once

class QWidget;

// Qt on X11 fills an empty window title with the application's name. This clears the title that
// the window manager reads, so the title bar really stays empty. Does nothing elsewhere.
void ClearTitleSeenByWindowManager(QWidget& window);
