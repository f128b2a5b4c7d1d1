#include "app/OpenFileDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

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
    const int result = dialog_->exec();
    // Enter pressed on the name field while its completion list is up accepts the dialog but
    // leaves the list on screen, over the main window, where it would swallow the next click.
    for (QLineEdit* field : dialog_->findChildren<QLineEdit*>()) {
        if (QCompleter* completer = field->completer(); completer && completer->popup())
            completer->popup()->hide();
    }
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog_->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    previousPath_ = chosen.front();
    return previousPath_;
}
