#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "app/FileChooser.h"
#include "app/OutsideFiles.h"

// Qt's own file dialog widget (never a desktop portal). It is built for each use and dropped some
// seconds afterwards, so it costs nothing at start-up or while music plays; it reopens with the
// previous file selected and the previous filter chosen. Qt looks at the folder it opens on the
// window's thread, so the previous file's folder is looked at first on a thread of its own
// (`kindOf`): where it does not answer within FolderWaitMs (a hung share), the dialog opens
// without the previous file, where a first one opens (the working folder).
class OpenFileDialog : public FileChooser {
  public:
    explicit OpenFileDialog(QWidget* owner, FileKindCheck kindOf = KindOfFile);
    ~OpenFileDialog() override { delete closed_.data(); }
    std::optional<QString> ChooseFile() override;
    // The dialog while ChooseFile() shows it; null otherwise.
    QFileDialog* ShownDialog() const { return shown_; }

    static const QStringList NameFilters;

    // How long a closed dialog is kept before it is dropped.
    static constexpr int DialogKeptMs = 10000;
    // How long the window waits, as the dialog opens, for the previous file's folder to answer.
    static constexpr int FolderWaitMs = 100;

  private:
    struct FolderCheck;
    std::optional<QString> ShowDialog();
    void DropClosedDialog();
    bool PreviousFolderAnswers();

    QWidget* owner_;
    FileKindCheck kindOf_;
    // The dialog on screen, and the last one that closed; never the same. Their owner deletes
    // them too when it goes first.
    QPointer<QFileDialog> shown_;
    QPointer<QFileDialog> closed_;
    QTimer dropTimer_;
    QString previousPath_;
    QString previousFilter_ = NameFilters.front();
    // The last look at the previous file's folder; one still held by the disk is asked again
    // rather than another started.
    std::shared_ptr<FolderCheck> folderCheck_;
};
