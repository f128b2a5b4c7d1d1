#pragma once

#include <QFileDialog>
#include <memory>

#include "app/FileChooser.h"

// Qt's own file dialog widget (never a desktop portal), kept between uses so it reopens with the
// previous file selected and the previous filter chosen.
class OpenFileDialog : public FileChooser {
public:
    explicit OpenFileDialog(QWidget* owner);
    std::optional<QString> ChooseFile() override;
    QFileDialog& Dialog() { return *dialog_; }

    static const QStringList NameFilters;

private:
    std::unique_ptr<QFileDialog> dialog_;
    QString previousPath_;
};
