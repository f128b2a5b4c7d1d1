#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/OpenFileDialog.h"
#include "app/TForm1.h"

namespace {

// The dialog's filter entries, as the user reads them.
const QString Mp3Filter = QStringLiteral("Mp3 Files (*.mp3)");
const QString WaveFilter = QStringLiteral("Wave Files (*.wav *.wave)");

// Qt's dialog keeps its views' state (the columns' widths, the view mode) in the user's settings
// and takes it back when it opens: the tests' dialogs keep theirs in a folder of their own, new
// for each run, so that neither the user's choices nor an earlier run's reach them.
void KeepDialogSettingsApart() {
    static QTemporaryDir folder;
    static const bool set = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    (void)set;
}

// Runs `step` once the dialog is up, from inside its modal loop.
void WhenDialogOpens(OpenFileDialog& chooser, std::function<void(QFileDialog&)> step) {
    KeepDialogSettingsApart();
    QTimer::singleShot(0, [&chooser, step] {
        ASSERT_NE(chooser.ShownDialog(), nullptr);
        step(*chooser.ShownDialog());
    });
}

void TypeNameAndAccept(QFileDialog& dialog, const QString& name) {
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Names the dialog's file view lists once its directory has loaded (bounded wait).
QStringList ListedNames(QFileDialog& dialog, int expected) {
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names << view->model()->index(row, 0, root).data().toString();
        }
        if (names.size() >= expected) break;
    }
    names.sort();
    return names;
}

TEST(OpenFileDialog, ReturnsATypedNameOfAMissingFileAsAFullPath) {
    QTemporaryDir dir;
    QWidget owner;
    OpenFileDialog chooser(&owner);
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(dir.path());
        TypeNameAndAccept(d, QStringLiteral("not here.mp3"));
    });
    const std::optional<QString> chosen = chooser.ChooseFile();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir.filePath(QStringLiteral("not here.mp3")));
}

TEST(OpenFileDialog, CancelReturnsNothing) {
    QWidget owner;
    OpenFileDialog chooser(&owner);
    WhenDialogOpens(chooser, [](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(chooser.ChooseFile().has_value());
}

TEST(OpenFileDialog, FiltersMatchRegardlessOfCaseAndAreRememberedWithThePath) {
    QTemporaryDir dir;
    for (const char* name : {"SONG.MP3", "tune.mp3", "voice.WAV", "take.wave", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    OpenFileDialog chooser(&owner);

    QStringList mp3Listed, waveListed;
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(dir.path());
        EXPECT_EQ(d.nameFilters(), (QStringList{Mp3Filter, WaveFilter}));
        EXPECT_EQ(d.selectedNameFilter(), Mp3Filter);
        mp3Listed = ListedNames(d, 2);
        d.selectNameFilter(WaveFilter);
        waveListed = ListedNames(d, 2);
        TypeNameAndAccept(d, QStringLiteral("voice.WAV"));
    });
    ASSERT_EQ(chooser.ChooseFile(), dir.filePath(QStringLiteral("voice.WAV")));
    EXPECT_EQ(mp3Listed, (QStringList{"SONG.MP3", "tune.mp3"}));
    EXPECT_EQ(waveListed, (QStringList{"take.wave", "voice.WAV"}));

    // Reopened: the same file selected, the same filter chosen; confirming adds it again.
    WhenDialogOpens(chooser, [](QFileDialog& d) {
        EXPECT_EQ(d.selectedNameFilter(), WaveFilter);
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_EQ(edit->selectedText(), QStringLiteral("voice.WAV"));  // typing replaces it
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(chooser.ChooseFile(), dir.filePath(QStringLiteral("voice.WAV")));
}

// The detail view's columns, Name, Size, Type and Date Modified, are whole when the dialog opens:
// each at least as wide as what it lists and its caption, and all of them within the view, so
// none is cut off at the view's right edge. Run at scale 1 and 2.
TEST(OpenFileDialog, OpensWithItsColumnsWhole) {
    QTemporaryDir dir;
    // Wide texts in every column: a long name, a size just short of the next unit, a date late in
    // the day, and a folder beside the file.
    QFile file(dir.filePath(QStringLiteral("Jutro na Dunavu, uzivo.mp3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize((qint64{1} << 20) - 1));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 58)),
                                 QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Stare snimke")));
    // In the window's font, as the program shows its dialogs.
    const QFont appFont = QApplication::font();
    QApplication::setFont(WindowFont());
    QWidget owner;
    OpenFileDialog chooser(&owner);
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(dir.path());
        auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(tree->isVisible()) << "the dialog opens on its detail view";
        ASSERT_EQ(ListedNames(d, 2), (QStringList{"Jutro na Dunavu, uzivo.mp3", "Stare snimke"}));
        const QHeaderView* header = tree->header();
        const QAbstractItemView& view = *tree;  // what each column's rows need
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(
                header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionSize(column), view.sizeHintForColumn(column));
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
        EXPECT_LE(header->length(), tree->viewport()->width()) << "the last column is cut off";
        d.reject();
    });
    chooser.ChooseFile();
    QApplication::setFont(appFont);
}

// Runs the event loop for `ms` of real time, as a person takes it between two steps.
void PauseFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A person adds a file, opens the dialog again a moment later and takes their time finding the
// next one: the closed dialog's deferred drop must not take the open one with it (it ended the
// program when the next dialog stayed open past the drop).
TEST(OpenFileDialog, ReopenedSoonAfterAnAddAndLeftOpenPastTheKeptTimeStillAnswers) {
    QTemporaryDir dir;
    QWidget owner;
    OpenFileDialog chooser(&owner);
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(dir.path());
        TypeNameAndAccept(d, QStringLiteral("first.mp3"));
    });
    ASSERT_EQ(chooser.ChooseFile(), dir.filePath(QStringLiteral("first.mp3")));
    PauseFor(700);

    bool stillOpen = false;
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        QTimer::singleShot(OpenFileDialog::DialogKeptMs + 1500,
                           [&chooser, &stillOpen, dialog = QPointer(&d)] {
                               stillOpen = dialog && chooser.ShownDialog() == dialog;
                               if (dialog) TypeNameAndAccept(*dialog, QStringLiteral("second.mp3"));
                           });
    });
    const std::optional<QString> second = chooser.ChooseFile();
    EXPECT_TRUE(stillOpen) << "the open dialog was dropped while the user was choosing";
    EXPECT_EQ(second, dir.filePath(QStringLiteral("second.mp3")));

    // And once more right away, past the kept time of the dialog before.
    WhenDialogOpens(chooser, [](QFileDialog& d) { d.reject(); });
    EXPECT_FALSE(chooser.ChooseFile().has_value());
}

// The look at a folder as a share that went away answers it: held until released (or for
// HeldAtMost, so that a fault cannot hang the test); the looks are counted.
struct ShareLooks {
    static constexpr std::chrono::seconds HeldAtMost{10};
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    int looks = 0;

    void Hold(bool hold) {
        {
            const std::lock_guard lock(mutex);
            held = hold;
        }
        released.notify_all();
    }
    int Looks() {
        const std::lock_guard lock(mutex);
        return looks;
    }
};

FileKindCheck LookThrough(std::shared_ptr<ShareLooks> share) {
    return [share](const std::string& path) {
        std::unique_lock lock(share->mutex);
        ++share->looks;
        share->released.wait_for(lock, ShareLooks::HeldAtMost, [&] { return !share->held; });
        return KindOfFile(path);
    };
}

// A file added from a share that then stops answering: Qt would look at that folder on the
// window's thread as the dialog is built (it held the window for as long as the share was away),
// so the dialog opens at once without the file, and not in that folder, where Qt's own memory of
// the last folder would take it; once the share answers, it reopens at the file again.
TEST(OpenFileDialog, OpensWithoutThePreviousFileWhileItsFolderDoesNotAnswer) {
    QTemporaryDir shareDir;
    const QString folder = QDir(shareDir.path()).absolutePath();
    auto share = std::make_shared<ShareLooks>();
    QWidget owner;
    OpenFileDialog chooser(&owner, LookThrough(share));
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(folder);  // as a person goes there
        TypeNameAndAccept(d, QStringLiteral("song.mp3"));
    });
    ASSERT_EQ(chooser.ChooseFile(), folder + QStringLiteral("/song.mp3"));

    share->Hold(true);
    // Twice while the share is away, a person's moment apart.
    for (int open = 1; open <= 2; ++open) {
        QElapsedTimer clicked;
        clicked.start();
        qint64 shownAfterMs = -1;
        std::string shownFolder, name = "(no field)";
        WhenDialogOpens(chooser, [&](QFileDialog& d) {
            shownAfterMs = clicked.elapsed();
            shownFolder = d.directory().absolutePath().toStdString();
            if (auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                name = edit->text().toStdString();
            }
            d.reject();
        });
        EXPECT_FALSE(chooser.ChooseFile().has_value());
        EXPECT_GE(shownAfterMs, 0) << "open " << open << ": the dialog never showed";
        EXPECT_LT(shownAfterMs, 3000) << "open " << open << ": the dialog waited for the share";
        EXPECT_NE(shownFolder, folder.toStdString()) << "open " << open;
        EXPECT_EQ(name, "") << "open " << open;
        PauseFor(500);
    }
    EXPECT_EQ(share->Looks(), 1) << "a look the share holds is waited for again, not repeated";

    share->Hold(false);
    std::string shownFolder, selected;
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        shownFolder = d.directory().absolutePath().toStdString();
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        selected = edit->selectedText().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(chooser.ChooseFile(), folder + QStringLiteral("/song.mp3"));
    EXPECT_EQ(shownFolder, folder.toStdString());
    EXPECT_EQ(selected, "song.mp3");
}

// Enter while the name field's completion list is up: the window that opened the dialog is active
// again afterwards, with its keyboard focus where it was.
TEST(OpenFileDialog, OwnerGetsItsFocusBackWhenTheDialogClosesUnderTheCompletionList) {
    QTemporaryDir dir;
    for (const char* name : {"alpha.mp3", "also.mp3"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("Add"), &owner);
    owner.show();
    owner.activateWindow();
    button->setFocus();
    QDeadlineTimer shown(5000);
    while (!owner.isActiveWindow() && !shown.hasExpired()) QCoreApplication::processEvents();
    ASSERT_TRUE(owner.isActiveWindow());

    OpenFileDialog chooser(&owner);
    bool listShown = false;
    WhenDialogOpens(chooser, [&](QFileDialog& d) {
        d.setDirectory(dir.path());
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->completer(), nullptr);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && !edit->completer()->popup()->isVisible()) {
            edit->setText(QStringLiteral("al"));
            edit->completer()->setCompletionPrefix(QStringLiteral("al"));
            edit->completer()->complete();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        listShown = edit->completer()->popup()->isVisible();
        // A window manager activates the owner as soon as the dialog is gone from the screen:
        // before the dialog has finished closing.
        QObject::connect(&d, &QDialog::finished, &owner, [&owner] {
            owner.windowHandle()->requestActivate();
            QCoreApplication::processEvents();
        });
        // Straight to the field, as a screen reader hands on a key it has looked at.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    chooser.ChooseFile();
    ASSERT_TRUE(listShown) << "the completion list never showed";
    QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired() && !owner.isActiveWindow()) QCoreApplication::processEvents();
    EXPECT_TRUE(owner.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), button);
}

}  // namespace
