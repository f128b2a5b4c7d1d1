/*
 * Speaks a text by making it the accessible name of an empty widget that is hidden and shown
 * again. Say() and SayWhenActive() drop texts when nobody listens, queue them while held, and
 * otherwise lead to Show(); for an inactive window SayWhenActive() parks its text in waiting_,
 * which the event filter picks up on activation. Flush() sends the joined queue back through one
 * of these two methods.
 */
#include "app/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>
#include <utility>

namespace {

// Announcer declares no Q_OBJECT, so Qt asks for it under the name QWidget, as for plain widgets;
// the cast tells them apart, and null leaves the others to Qt.
QAccessibleInterface* AccessibleAnnouncer(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* announcer = dynamic_cast<Announcer*>(object);
    return announcer ? new QAccessibleWidget(announcer, QAccessible::Notification) : nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
    parent->window()->installEventFilter(this);
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(AccessibleAnnouncer);
        return true;
    }();
    hide();
}

void Announcer::Say(const QString& text) {
    if (!QAccessible::isActive() || text.isEmpty()) return;
    if (holding_) {
        held_ << text;
        return;
    }
    Show(text);
}

void Announcer::SayWhenActive(const QString& text) {
    if (!QAccessible::isActive() || text.isEmpty()) return;
    if (holding_) {
        held_ << text;
        heldWaitsForWindow_ = true;
        return;
    }
    if (window()->isActiveWindow()) {
        Show(text);
    } else {
        waiting_ = text;
    }
}

void Announcer::Hold() { holding_ = true; }

void Announcer::Flush() {
    // Cleared before the text is passed on, or Say() would put it back into held_.
    holding_ = false;
    const QString text = std::exchange(held_, {}).join(QStringLiteral(". "));
    if (std::exchange(heldWaitsForWindow_, false)) {
        SayWhenActive(text);
    } else {
        Say(text);
    }
}

void Announcer::Show(QString text) {
    waiting_.clear();
    hide();
    setAccessibleName(text);
    show();
}

bool Announcer::eventFilter(QObject* watched, QEvent* event) {
    // The window gives the focus back right after this event: the text follows from the loop.
    if (watched == window() && event->type() == QEvent::WindowActivate && !waiting_.isEmpty()) {
        // Both conditions are tested again when the queued call runs: by then another text may
        // have cleared waiting_, or the window may be inactive again.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!waiting_.isEmpty() && window()->isActiveWindow())
                    Show(std::exchange(waiting_, {}));
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QString SpokenTime(int32_t ms) {
    // Negative times count as zero and fractions are cut off: 3723999 ms gives 3723 s, returned as
    // "1:02:03".
    const int32_t s = std::max(ms, 0) / 1000;
    const auto twoDigits = [](int32_t n) {
        return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
    };
    if (s < 3600) return QString::number(s / 60) + u':' + twoDigits(s % 60);
    return QString::number(s / 3600) + u':' + twoDigits(s / 60 % 60) + u':' + twoDigits(s % 60);
}
