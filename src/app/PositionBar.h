#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

// A thin, plain progress bar: Min 0 to Max, filled up to Position. Unlike QProgressBar it stays
// an empty bar when Max is 0 instead of turning into a busy indicator. Assistive technology sees
// it as a progress bar with that range and value.
class PositionBar : public QWidget {
    Q_OBJECT

  public:
    explicit PositionBar(QWidget* parent);

    int32_t Max() const { return max_; }
    int32_t Position() const { return position_; }
    void SetMax(int32_t max);
    // Clamped to [0, Max].
    void SetPosition(int32_t position);

    // Any mouse button; x within the bar.
    std::function<void(int x)> OnMouseDown;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // Tells assistive technology the range or the value changed.
    void AnnounceValue();

    int32_t max_ = 100;
    int32_t position_ = 0;
};
