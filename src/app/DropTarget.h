#pragma once

#include <QObject>

class QWidget;
class WindowFace;

// Files dropped on the window (a text/uri-list, as file managers drag them) go where the files of
// a second start go, through the window's face: each folder as the files it holds directly.
class DropTarget : public QObject {
  public:
    DropTarget(QWidget& window, WindowFace& face);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WindowFace& face_;
};
