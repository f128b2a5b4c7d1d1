// The add command and the two option commands of the main window.
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>

#include "app/AppTitle.h"
#include "app/TForm1.h"
#include "playlist/ShuffleOrder.h"

namespace {
const char* const PlaylistFullMessage = "The playlist is full: it holds at most 100 files";
}

void TForm1::Button1Click() {
    // The arrays have room for PlaylistCapacity entries only: refuse before the user picks.
    if (state_.TrackCount >= PlaylistCapacity) throw std::runtime_error(PlaylistFullMessage);
    const std::optional<QString> path = OpenDialog1->ChooseFile();
    if (!path) return;
    state_.TrackPaths[state_.TrackCount] = QFile::encodeName(*path).toStdString();
    ListBox1->addItem(FileNamePart(*path));
    ++state_.TrackCount;
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
    for (QPushButton* button : {Button3, Button4, Button5, Button6}) button->setEnabled(true);
}

void TForm1::CheckBox1Click() {
    state_.RandomOrder = CheckBox1->isChecked();
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
}

void TForm1::CheckBox2Click() { state_.RepeatTrack = CheckBox2->isChecked(); }
