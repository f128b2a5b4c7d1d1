#include "app/PositionBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

PositionBar::PositionBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PositionBar::SetMax(int32_t max) {
    max_ = std::max<int32_t>(max, 0);
    position_ = std::clamp(position_, 0, max_);
    update();
}

void PositionBar::SetPosition(int32_t position) {
    const int32_t clamped = std::clamp(position, 0, max_);
    if (clamped == position_) return;
    position_ = clamped;
    update();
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
