#include "app/OpenFileDialog.h"

#include <malloc.h>

#include <QApplication>
#include <QHeaderView>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPixmapCache>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The widest texts that the detail view's Size, Type and Date Modified columns show, in the
// system's language: a size just short of each next unit, the types of the folders and files that
// the filters list, a date late on the 28th of each month.
QStringList WidestTexts(int column) {
    const QLocale locale = QLocale::system();
    QStringList texts;
    switch (column) {
        case 1:
            for (int unit = 1; unit <= 5; ++unit)
                texts << locale.formattedDataSize((qint64{1} << (10 * unit)) - 1);
            break;
        case 2:
            texts << QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
            for (const char* name : {"a.mp3", "a.wav", "a.wave"}) {
                texts << QMimeDatabase()
                             .mimeTypeForFile(QString::fromLatin1(name),
                                              QMimeDatabase::MatchExtension)
                             .comment();
            }
            break;
        case 3:
            for (int month = 1; month <= 12; ++month) {
                texts << locale.toString(QDateTime(QDate(2000, month, 28), QTime(23, 58, 58)),
                                         QLocale::ShortFormat);
            }
            break;
    }
    return texts;
}

// Qt's dialog gives Size, Type and Date Modified the width of texts narrower than the ones it
// shows (a date as "10/29/81 02:02PM"), which cuts them off. Each is made as wide as its widest
// text and caption, as the view itself would measure them, and the dialog, laid out, as much
// wider as the columns then need to fit in the view, within the screen.
void ShowColumnsWhole(QFileDialog& dialog) {
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.font = tree->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    for (int column = 1; column < header->count(); ++column) {
        int width = header->sectionSizeHint(column);
        for (const QString& text : WidestTexts(column)) {
            option.text = text;
            width = std::max(width,
                             tree->style()
                                 ->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree)
                                 .width());
        }
        header->resizeSection(column, width);
    }
    const int room =
        tree->width() - 2 * tree->frameWidth() - tree->verticalScrollBar()->sizeHint().width();
    if (header->length() <= room) return;
    int width = dialog.width() + header->length() - room;
    if (const QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width());
    dialog.resize(width, dialog.height());
}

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

  protected:
    // Laid out by now, neither on screen nor placed over its owner yet.
    void showEvent(QShowEvent* event) override {
        if (!event->spontaneous()) ShowColumnsWhole(*this);
        QFileDialog::showEvent(event);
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
