#pragma once

#include <QString>

class QWidget;

// The text an error box shows for `message`: a "." is appended when the message is not empty and
// its last character's code is above that of ".".
QString ErrorText(const QString& message);

// The message of a file that did not open: its name as the list shows it, then what the player
// said ("jutro.mp3: Resource not found."); the player's text alone when there is no name.
QString OpenErrorText(const QString& fileName, const QString& message);

// Shows an error that a handler raised. The real one is a modal message box; its loop keeps
// handling timer ticks and player notifications.
class ErrorDisplay {
  public:
    virtual ~ErrorDisplay() = default;
    // `message` as raised; the display applies ErrorText().
    virtual void ShowError(const QString& message) = 0;
};

class MessageBoxErrorDisplay : public ErrorDisplay {
  public:
    MessageBoxErrorDisplay(QWidget* owner, QString caption)
        : owner_(owner), caption_(std::move(caption)) {}
    void ShowError(const QString& message) override;

  private:
    QWidget* owner_;
    QString caption_;
};
