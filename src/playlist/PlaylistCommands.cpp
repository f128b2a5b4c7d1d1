// The add command and the two option commands of the main window, and the add that files from
// outside the window (the command line, a second start, a drop, the media keys) go through.
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "app/TForm1.h"
#include "playlist/FileNamePart.h"
#include "playlist/ShuffleOrder.h"

namespace {

const std::string PlaylistFullMessage =
    "The playlist is full: it holds at most " + std::to_string(PlaylistCapacity) + " files";

// A message names this many refused files at most, then counts the rest: a box must fit on the
// screen.
constexpr qsizetype RefusalsShown = 5;

// The play position of entry `entry`: through PlayOrder while RandomOrder is on.
int32_t PositionOfEntry(const PlaylistState& state, int32_t entry) {
    if (!state.RandomOrder) return entry;
    for (int32_t position = 0; position < state.TrackCount; ++position) {
        if (state.PlayOrder[position] == entry) return position;
    }
    return entry;
}

}  // namespace

void TForm1::Button1Click() {
    // The arrays have room for PlaylistCapacity entries only: refuse before the user picks.
    if (state_.TrackCount >= PlaylistCapacity) throw std::runtime_error(PlaylistFullMessage);
    const std::optional<QString> path = OpenDialog1->ChooseFile();
    if (!path) return;
    AddFile(QFile::encodeName(*path).toStdString());
}

void TForm1::AddFile(const std::string& path) {
    if (state_.TrackCount >= PlaylistCapacity) throw std::runtime_error(PlaylistFullMessage);
    state_.TrackPaths[state_.TrackCount] = path;
    ListBox1->addItem(FileNamePart(QFile::decodeName(QByteArray::fromStdString(path))));
    ++state_.TrackCount;
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
    for (QPushButton* button : {Button3, Button4, Button5, Button6}) button->setEnabled(true);
}

void TForm1::AddFilesFromOutside(const OutsideFiles& files) {
    const PlayerMode mode = MediaPlayer1->GetMode();
    const bool nothingPlays = mode != PlayerMode::Playing && mode != PlayerMode::Paused;
    const int32_t firstEntry = state_.TrackCount;
    size_t added = 0;
    RunEvent([&] {
        for (; added < files.paths.size() && state_.TrackCount < PlaylistCapacity; ++added) {
            AddFile(files.paths[added]);
        }
    });
    // Whoever opens a file expects to hear it; what plays or waits paused is not interrupted.
    if (nothingPlays && added > 0) RunEvent([&] { PlayEntry(firstEntry); });
    // What did not go in, in one message: the full playlist once for a whole burst of arrivals,
    // then a few of the refused names and how many more there were.
    const bool full = added < files.paths.size() ||
                      (files.beyondBound > 0 && state_.TrackCount >= PlaylistCapacity);
    QStringList lines;
    if (full && !fullToldThisBurst_) lines << QString::fromStdString(PlaylistFullMessage);
    fullToldThisBurst_ = fullToldThisBurst_ || full;
    lines << files.refused.mid(0, RefusalsShown);
    const size_t more = size_t(std::max<qsizetype>(files.refused.size() - RefusalsShown, 0)) +
                        (full ? 0 : files.beyondBound);
    if (more > 0) lines << QStringLiteral("And %1 more, not added").arg(more);
    if (!lines.isEmpty()) {
        RunEvent([&] { throw std::runtime_error(lines.join(u'\n').toStdString()); });
    }
}

void TForm1::PlayEntry(int32_t entry) { PlayPosition(PositionOfEntry(state_, entry)); }

void TForm1::PlayLineClick() {
    const int32_t entry = ListBox1->currentRow();
    if (entry >= 0 && entry < state_.TrackCount) PlayEntry(entry);
}

void TForm1::UnloadTrack() {
    const PlayerMode mode = MediaPlayer1->GetMode();
    if (mode == PlayerMode::Playing || mode == PlayerMode::Paused) Button5Click();
    MediaPlayer1->Close();
    loadedEntry_ = -1;
    ProgressBar1->SetPosition(0);
    // Play starts from the top again: there is no track to play on.
    state_.CurrentIndex = -1;
}

void TForm1::RemoveLineClick() {
    const int32_t entry = ListBox1->currentRow();
    if (entry < 0 || entry >= state_.TrackCount) return;
    if (entry == loadedEntry_) UnloadTrack();
    // The lines after it move up one, with their marks; in the order of adding, so does the
    // play position. A position past the end would name no entry.
    for (int* line : {&loadedEntry_, &boldEntry_, &markedEntry_}) {
        if (*line == entry) *line = -1;
        if (*line > entry) --*line;
    }
    if (!state_.RandomOrder && state_.CurrentIndex >= entry) --state_.CurrentIndex;
    std::move(state_.TrackPaths.begin() + entry + 1, state_.TrackPaths.begin() + state_.TrackCount,
              state_.TrackPaths.begin() + entry);
    --state_.TrackCount;
    state_.TrackPaths[state_.TrackCount].clear();
    state_.CurrentIndex = std::min(state_.CurrentIndex, state_.TrackCount - 1);
    delete ListBox1->takeItem(entry);
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
    if (state_.TrackCount == 0) RemoveAllClick();
}

void TForm1::RemoveAllClick() {
    UnloadTrack();
    for (int32_t entry = 0; entry < state_.TrackCount; ++entry) state_.TrackPaths[entry].clear();
    state_.TrackCount = 0;
    state_.StoppedByUser = false;
    boldEntry_ = markedEntry_ = -1;
    ListBox1->clear();
    for (QPushButton* button : {Button3, Button4, Button5, Button6}) button->setEnabled(false);
}

void TForm1::CheckBox1Click() {
    state_.RandomOrder = CheckBox1->isChecked();
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
}

void TForm1::CheckBox2Click() { state_.RepeatTrack = CheckBox2->isChecked(); }
