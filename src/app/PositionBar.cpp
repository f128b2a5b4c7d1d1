#include "app/PositionBar.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "app/Announcer.h"

namespace {

// What assistive technology sees of the bar: a slider from 0 to Max at Position, whose value
// text is the time; while it has the focus its name carries the time too. Setting the value, and
// the Increase and Decrease actions (a step of KeyStepMs), go on from that place as a press there
// does; from the event loop, so that the caller has its answer first. Not a progress bar: a screen
// reader reads a progress bar out on a timer of its own, as a bare percentage, while the track
// plays.
class PositionBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit PositionBarAccessible(PositionBar* bar)
        : QAccessibleWidget(bar, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Bar()->ValueText();
        const QString text = QAccessibleWidget::text(t);
        const QString& time = Bar()->TimeOnFocus();
        if (t != QAccessible::Name || time.isEmpty()) return text;
        return text.isEmpty() ? time : text + QStringLiteral(", ") + time;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return Bar()->Position(); }
    void setCurrentValue(const QVariant& value) override {
        const int32_t position =
            static_cast<int32_t>(std::clamp<qint64>(value.toLongLong(), 0, Bar()->Max()));
        QMetaObject::invokeMethod(
            Bar(),
            [bar = Bar(), position] {
                if (bar->OnJumpTo) bar->OnJumpTo(position);
            },
            Qt::QueuedConnection);
    }
    QVariant maximumValue() const override { return Bar()->Max(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return PositionBar::KeyStepMs; }

  private:
    PositionBar* Bar() const { return static_cast<PositionBar*>(widget()); }
};

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("PositionBar")) {
        return new PositionBarAccessible(static_cast<PositionBar*>(object));
    }
    return nullptr;
}

}  // namespace

PositionBar::PositionBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::TabFocus);
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
}

// Neither announces the new value: the position moves every second while a track plays, and a
// screen reader would read each move out. What the keys do is said by the window.
void PositionBar::SetMax(int32_t max) {
    max_ = std::max<int32_t>(max, 0);
    position_ = std::clamp(position_, 0, max_);
    update();
    UpdateToolTip();
}

void PositionBar::SetPosition(int32_t position) {
    const int32_t clamped = std::clamp(position, 0, max_);
    if (clamped == position_) return;
    position_ = clamped;
    update();
    UpdateToolTip();
}

QString PositionBar::ValueText() const {
    return SpokenTime(position_) + QStringLiteral(" of ") + SpokenTime(max_);
}

bool PositionBar::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        toolTipAt_ = static_cast<QHelpEvent*>(event)->globalPos();
        QToolTip::showText(*toolTipAt_, ValueText(), this, rect());
        return true;
    }
    // The tooltip goes with the pointer; another control's may show next.
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) toolTipAt_.reset();
    return QWidget::event(event);
}

void PositionBar::UpdateToolTip() {
    if (!toolTipAt_) return;
    if (!QToolTip::isVisible()) {
        toolTipAt_.reset();
        return;
    }
    QToolTip::showText(*toolTipAt_, ValueText(), this, rect());
}

void PositionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (max_ > 0 && position_ > 0) {
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        const int filled = static_cast<int>(static_cast<int64_t>(inner.width()) * position_ / max_);
        painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()),
                         pal.color(QPalette::Highlight));
    }
    // A dotted frame just inside the border, whichever way the focus came (a style draws its
    // own focus frame only after a key moved the focus).
    if (hasFocus()) {
        painter.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void PositionBar::keyPressEvent(QKeyEvent* event) {
    int64_t target;
    switch (event->key()) {
        case Qt::Key_Left:
            target = int64_t{position_} - KeyStepMs;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_Right:
            target = int64_t{position_} + KeyStepMs;
            // A jump to the length would play the track again from its start: the end is the end.
            if (target < max_) break;
            [[fallthrough]];
        case Qt::Key_End:
            if (OnJumpToEnd) OnJumpToEnd();
            return;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    if (OnJumpTo) OnJumpTo(static_cast<int32_t>(std::clamp<int64_t>(target, 0, max_)));
}

// The focus mark comes and goes with the focus. A screen reader reads the slider's value as a bare
// number, so the time comes with the name as the focus arrives; it stays as it was while the
// focus does (a name that changed would be read out each second), and goes once the focus is
// elsewhere, so that the screen reader, still on the bar until then, does not read that out.
void PositionBar::focusInEvent(QFocusEvent* event) {
    SetTimeOnFocus(ValueText());
    update();
    QWidget::focusInEvent(event);
}

void PositionBar::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!hasFocus()) SetTimeOnFocus({});
        },
        Qt::QueuedConnection);
}

void PositionBar::SetTimeOnFocus(const QString& time) {
    if (time == timeOnFocus_) return;
    timeOnFocus_ = time;
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void PositionBar::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) OnMouseDown(static_cast<int>(event->position().x()));
}

// The second press of a double click is a press as well.
void PositionBar::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
