#include "app/PositionBar.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

// What assistive technology sees of the bar: a progress bar from 0 to Max at Position. Only the
// player moves it.
class PositionBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit PositionBarAccessible(PositionBar* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return Bar()->Position(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return Bar()->Max(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 0; }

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
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
}

void PositionBar::SetMax(int32_t max) {
    max_ = std::max<int32_t>(max, 0);
    position_ = std::clamp(position_, 0, max_);
    update();
    AnnounceValue();
}

void PositionBar::SetPosition(int32_t position) {
    const int32_t clamped = std::clamp(position, 0, max_);
    if (clamped == position_) return;
    position_ = clamped;
    update();
    AnnounceValue();
}

void PositionBar::AnnounceValue() {
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(this, position_);
    QAccessible::updateAccessibility(&event);
}

void PositionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (max_ <= 0 || position_ <= 0) return;
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int filled = static_cast<int>(static_cast<int64_t>(inner.width()) * position_ / max_);
    painter.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()),
                     pal.color(QPalette::Highlight));
}

void PositionBar::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) OnMouseDown(static_cast<int>(event->position().x()));
}

// The second press of a double click is a press as well.
void PositionBar::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
