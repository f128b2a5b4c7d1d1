#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

// A thin, plain progress bar: Min 0 to Max, filled up to Position. Unlike QProgressBar it stays
// an empty bar when Max is 0 instead of turning into a busy indicator. Assistive technology sees
// it as a slider with that range and value, whose value text is the time ("1:23 of 3:05"), and
// can set the value. It takes the keyboard focus from Tab only (a press leaves the focus where it
// is) and shows a focus mark while it has it: Left and Right go back and on by KeyStepMs, Home
// to the start, End (and Right within KeyStepMs of the end) to the end. Its tooltip is the time.
class PositionBar : public QWidget {
    Q_OBJECT

  public:
    explicit PositionBar(QWidget* parent);

    int32_t Max() const { return max_; }
    int32_t Position() const { return position_; }
    void SetMax(int32_t max);
    // Clamped to [0, Max].
    void SetPosition(int32_t position);
    // The position and the length as a screen reader says them: "1:23 of 3:05".
    QString ValueText() const;

    // Any mouse button; x within the bar.
    std::function<void(int x)> OnMouseDown;
    // The keys and assistive technology ask to go on from `position`, as a press at that place.
    std::function<void(int32_t position)> OnJumpTo;
    // The keys ask to go to the end: the track ends there, as when it plays to its end.
    std::function<void()> OnJumpToEnd;
    // While the bar has the focus: the time when it took it, which its accessible name carries
    // ("Position, 0:12 of 0:20"); empty otherwise.
    const QString& TimeOnFocus() const { return timeOnFocus_; }

    static constexpr int32_t KeyStepMs = 5000;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    // The tooltip shows the time anew while it is up.
    void UpdateToolTip();
    void SetTimeOnFocus(const QString& time);

    int32_t max_ = 100;
    int32_t position_ = 0;
    QString timeOnFocus_;
    // Where the tooltip was asked for, while it shows; none otherwise.
    std::optional<QPoint> toolTipAt_;
};
