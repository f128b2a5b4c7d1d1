#include "app/OpenFileDialog.h"

#include <malloc.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmapCache>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Qt remembers the folder its dialog showed last, for every dialog built after it (and, as the
// dialog goes, for the next run), and looks at that folder on the window's thread as the next one
// is built, before anything of ours runs: a hung share there would hold the window. Forgotten as
// the dialog closes, while its disk has just answered (forgetting looks at the chosen name once
// more), the next dialog opens only where ShowDialog saw the disk answer.
void ForgetFolder(QFileDialog& dialog) { dialog.setDirectory(QString()); }

}  // namespace

// A look at a folder on a thread of its own, never joined: one that a hung disk holds stays
// there until the disk answers.
struct OpenFileDialog::FolderCheck {
    // Set before the thread starts.
    std::string folder;
    std::mutex mutex;
    std::condition_variable answered;
    // Guarded by `mutex`: the disk has answered.
    bool done = false;
};

const QStringList OpenFileDialog::NameFilters = {
    QStringLiteral("Mp3 Files (*.mp3)"),
    QStringLiteral("Wave Files (*.wav *.wave)"),
};

OpenFileDialog::OpenFileDialog(QWidget* owner, FileKindCheck kindOf)
    : owner_(owner), kindOf_(std::move(kindOf)) {
    dropTimer_.setSingleShot(true);
    dropTimer_.setInterval(DialogKeptMs);
    QObject::connect(&dropTimer_, &QTimer::timeout, [this] { DropClosedDialog(); });
}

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
    const bool reopenAtPrevious = !previousPath_.isEmpty() && PreviousFolderAnswers();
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
    if (reopenAtPrevious) {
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
    ForgetFolder(*closed_);
    if (result != QDialog::Accepted || chosen.isEmpty()) return std::nullopt;
    previousPath_ = chosen.front();
    return previousPath_;
}

bool OpenFileDialog::PreviousFolderAnswers() {
    const std::string folder = QFile::encodeName(QFileInfo(previousPath_).path()).toStdString();
    std::shared_ptr<FolderCheck> check = folderCheck_;
    bool stillAsking = false;
    if (check) {
        const std::lock_guard lock(check->mutex);
        stillAsking = !check->done && check->folder == folder;
    }
    if (!stillAsking) {
        check = folderCheck_ = std::make_shared<FolderCheck>();
        check->folder = folder;
        std::thread([check, kindOf = kindOf_] {
            kindOf(check->folder);
            {
                const std::lock_guard lock(check->mutex);
                check->done = true;
            }
            check->answered.notify_all();
        }).detach();
    }
    std::unique_lock lock(check->mutex);
    return check->answered.wait_for(lock, std::chrono::milliseconds(FolderWaitMs),
                                    [&] { return check->done; });
}
