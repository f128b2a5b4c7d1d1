#include "app/OpenFileDialog.h"

#include <malloc.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmapCache>

namespace {

// The dialog closes the name field's completion list before it closes itself. A dialog that
// closes under the open list hands the window manager's activation of the main window to Qt
// while the list still holds the pointer and keyboard: Qt drops that activation, and the main
// window is left without keyboard focus although it is the active window on the desktop. A
// screen reader, which delays every key on its way to the program, makes that common: the list
// is still up when Enter has chosen the file.
class FileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    void done(int result) override {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            if (!popup->close()) break;
        }
        QFileDialog::done(result);
    }
};

}  // namespace

const QStringList OpenFileDialog::NameFilters = {
    QStringLiteral("Mp3 Files (*.mp3)"),
    QStringLiteral("Wave Files (*.wav *.wave)"),
};

std::optional<QString> OpenFileDialog::ChooseFile() {
    DropClosedDialog();
    return ShowDialog();
}

void OpenFileDialog::DropClosedDialog() {
    // A drop still due would otherwise fall on whatever closes next.
    dropTimer_.stop();
    if (!closed_) return;
    delete closed_.data();
    // The dialog's model and views leave megabytes of freed heap behind, and its icons stay in
    // the pixmap cache; give both back, as the player runs for hours after a few adds.
    QPixmapCache::clear();
    malloc_trim(0);
}

std::optional<QString> OpenFileDialog::ShowDialog() {
    // Kept, hidden, for a while after it closes (DialogKeptMs): a screen reader goes on asking
    // about the dialog's controls for some seconds after it has closed, and Qt leaves questions
    // about controls that are gone without an answer, which stalls the screen reader.
    shown_ = new FileDialog(owner_);
    QFileDialog& dialog = *shown_;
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
    const int result = dialog.exec();
    // Gone with its owner while it was open: there is nothing to read or keep.
    if (!shown_) return std::nullopt;
    closed_ = shown_;
    shown_ = nullptr;
    dropTimer_.start();
    previousFilter_ = closed_->selectedNameFilter();
    const QStringList chosen = closed_->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return std::nullopt;
    previousPath_ = chosen.front();
    return previousPath_;
}
