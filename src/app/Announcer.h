#pragma once

#include <QWidget>

// Says a short text to assistive technology, once, without changing what the window shows: an
// empty notification that appears anew for each text. A screen reader speaks a notification when
// it appears, wherever the keyboard focus is.
class Announcer : public QWidget {
  public:
    explicit Announcer(QWidget* parent);
    // Nothing while no assistive technology listens.
    void Say(const QString& text);
};

// A time as a screen reader should say it, "1:23" or "1:02:03".
QString SpokenTime(int32_t ms);
