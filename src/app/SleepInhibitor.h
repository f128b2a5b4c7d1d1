#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Asks the desktop not to suspend while a track plays, through the desktop portal's inhibit
// request (org.freedesktop.portal.Inhibit, suspend only: the screen still locks and blanks), and
// withdraws the request when playback ends and at exit. Without a portal it says nothing.
class SleepInhibitor : public QObject {
  public:
    explicit SleepInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~SleepInhibitor() override;

    void SetPlaying(bool playing);

  private:
    void Request();
    void Withdraw(const QString& handle, bool waiting);

    QDBusConnection bus_;
    bool playing_ = false;
    // A request is on its way; its handle is not known yet.
    bool requesting_ = false;
    // The portal's handle of the request in force; empty with none.
    QString handle_;
};
