#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include "app/FileChooser.h"

// Qt's own file dialog widget (never a desktop portal). It is built for each use and dropped some
// seconds afterwards, so it costs nothing at start-up or while music plays; it reopens with the
// previous file selected and the previous filter chosen.
class OpenFileDialog : public FileChooser {
  public:
    explicit OpenFileDialog(QWidget* owner) : owner_(owner) {
        dropTimer_.setSingleShot(true);
        dropTimer_.setInterval(DialogKeptMs);
        QObject::connect(&dropTimer_, &QTimer::timeout, [this] { DropClosedDialog(); });
    }
    ~OpenFileDialog() override { delete closed_.data(); }
    std::optional<QString> ChooseFile() override;
    // The dialog while ChooseFile() shows it; null otherwise.
    QFileDialog* ShownDialog() const { return shown_; }

    static const QStringList NameFilters;

    // How long a closed dialog is kept before it is dropped.
    static constexpr int DialogKeptMs = 10000;

  private:
    std::optional<QString> ShowDialog();
    void DropClosedDialog();

    QWidget* owner_;
    // The dialog on screen, and the last one that closed; never the same. Their owner deletes
    // them too when it goes first.
    QPointer<QFileDialog> shown_;
    QPointer<QFileDialog> closed_;
    QTimer dropTimer_;
    QString previousPath_;
    QString previousFilter_ = NameFilters.front();
};
