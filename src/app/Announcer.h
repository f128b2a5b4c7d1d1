#pragma once

#include <QStringList>
#include <QWidget>

// Says a short text to assistive technology, once, without changing what the window shows: an
// empty notification that appears anew for each text. A screen reader speaks a notification when
// it appears, wherever the keyboard focus is, and cuts off what it was saying before.
class Announcer : public QWidget {
  public:
    explicit Announcer(QWidget* parent);
    // Nothing while no assistive technology listens.
    void Say(const QString& text);
    // Says `text` now while the window is active; otherwise once it is active again and has its
    // focus back (after a dialog, or when files came from outside), so that what the screen
    // reader says of the window coming back does not cut it off. Dropped when something else is
    // said first.
    void SayWhenActive(const QString& text);
    // From Hold() to Flush() the texts said are kept, and Flush() says them in order as one, so
    // that none cuts off another; it waits for the window as SayWhenActive() does when one of
    // them was given that way.
    void Hold();
    void Flush();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Show(QString text);

    bool holding_ = false;
    QStringList held_;
    bool heldWaitsForWindow_ = false;
    // What waits for the window to be active again; empty when nothing does.
    QString waiting_;
};

// A time as a screen reader should say it, "1:23" or "1:02:03".
QString SpokenTime(int32_t ms);
