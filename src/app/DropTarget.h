#pragma once

#include <QObject>

class QWidget;
class OutsideFileCheck;

// Files dropped on the window (a text/uri-list, as file managers drag them) go where the files of
// a second start go, through the check of names from outside: each folder as the files it holds
// directly.
class DropTarget : public QObject {
  public:
    DropTarget(QWidget& window, OutsideFileCheck& check);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    OutsideFileCheck& check_;
};
