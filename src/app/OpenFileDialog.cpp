#include "app/OpenFileDialog.h"

#include <malloc.h>

#include <QLineEdit>
#include <QPixmapCache>

const QStringList OpenFileDialog::NameFilters = {
    QStringLiteral("Mp3 Files (*.mp3)"),
    QStringLiteral("Wave Files (*.wav *.wave)"),
};

std::optional<QString> OpenFileDialog::ChooseFile() {
    const std::optional<QString> chosen = ShowDialog();
    // The dialog's model and views leave megabytes of freed heap behind, and its icons stay in
    // the pixmap cache; give both back, as the player runs for hours after a few adds.
    QPixmapCache::clear();
    malloc_trim(0);
    return chosen;
}

std::optional<QString> OpenFileDialog::ShowDialog() {
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name of a file that does not exist is returned too.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters);
    dialog.selectNameFilter(previousFilter_);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!previousPath_.isEmpty()) {
        dialog.selectFile(previousPath_);
        // Selected, so that typing a new name replaces the previous one.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->selectAll();
        }
    }
    shown_ = &dialog;
    const int result = dialog.exec();
    shown_ = nullptr;
    previousFilter_ = dialog.selectedNameFilter();
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return std::nullopt;
    previousPath_ = chosen.front();
    return previousPath_;
}
