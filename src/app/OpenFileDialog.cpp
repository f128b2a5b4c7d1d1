#include "app/OpenFileDialog.h"

const QStringList OpenFileDialog::NameFilters = {
    QStringLiteral("Mp3 Files (*.mp3)"),
    QStringLiteral("Wave Files (*.wav *.wave)"),
};

OpenFileDialog::OpenFileDialog(QWidget* owner) : dialog_(std::make_unique<QFileDialog>(owner)) {
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a file that does not exist is returned too.
    dialog_->setFileMode(QFileDialog::AnyFile);
    dialog_->setNameFilters(NameFilters);
    dialog_->selectNameFilter(NameFilters.front());
    dialog_->setWindowModality(Qt::ApplicationModal);
}

std::optional<QString> OpenFileDialog::ChooseFile() {
    if (!previousPath_.isEmpty()) dialog_->selectFile(previousPath_);
    if (dialog_->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog_->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    previousPath_ = chosen.front();
    return previousPath_;
}
