#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>

class QWidget;

// Qt drops a window manager's close request for a window that a modal window (the file dialog,
// an error box) blocks. Closing the main window ends the program at any time, so on X11 this
// passes such a request on as the end of the program; without a modal window Qt delivers it as
// a close event itself.
class CloseRequestWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    explicit CloseRequestWatch(QWidget* window);
    ~CloseRequestWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    QWidget* window_;
    uint32_t protocolsAtom_ = 0;
    uint32_t deleteWindowAtom_ = 0;
};
