/*
 * Speaks by hiding, renaming and showing a widget of no size, which a factory presents to
 * assistive technology as a notification. SpokenTime formats times separately.
 */
#include "app/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>

namespace {

// Announcer declares no Q_OBJECT, so its class name arrives as "QWidget" and the cast tells it
// from plain widgets; null leaves the object to other factories.
QAccessibleInterface* AccessibleAnnouncer(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* announcer = dynamic_cast<Announcer*>(object);
    return announcer ? new QAccessibleWidget(announcer, QAccessible::Notification) : nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    // The static installs the factory once, however many announcers are made.
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(AccessibleAnnouncer);
        return true;
    }();
    hide();
}

void Announcer::Say(const QString& text) {
    if (!QAccessible::isActive()) return;
    hide();
    setAccessibleName(text);
    show();
}

QString SpokenTime(int32_t ms) {
    // Negative times count as 0, and part seconds are dropped: 83999 gives "1:23".
    const int32_t s = std::max(ms, 0) / 1000;
    const auto twoDigits = [](int32_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (s < 3600) return QString::number(s / 60) + u':' + twoDigits(s % 60);
    return QString::number(s / 3600) + u':' + twoDigits(s / 60 % 60) + u':' + twoDigits(s % 60);
}
