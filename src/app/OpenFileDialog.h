#pragma once

#include <QFileDialog>
#include <QPointer>

#include "app/FileChooser.h"

// Qt's own file dialog widget (never a desktop portal). It is built for each use and dropped
// afterwards, so it costs nothing at start-up or while music plays; it reopens with the previous
// file selected and the previous filter chosen.
class OpenFileDialog : public FileChooser {
  public:
    explicit OpenFileDialog(QWidget* owner) : owner_(owner) {}
    std::optional<QString> ChooseFile() override;
    // The dialog while ChooseFile() shows it; null otherwise.
    QFileDialog* ShownDialog() const { return shown_; }

    static const QStringList NameFilters;

  private:
    std::optional<QString> ShowDialog();

    QWidget* owner_;
    QPointer<QFileDialog> shown_;
    QString previousPath_;
    QString previousFilter_ = NameFilters.front();
};
