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

// The confirmations said after an add or a removal end with the list's size: "5 in the list".
QString ListSize(int32_t count) {
    return count == 0 ? QStringLiteral("the list is empty")
                      : QStringLiteral("%1 in the list").arg(count);
}

QString Added(const QString& what, int32_t count) {
    return what + QStringLiteral(" added, ") + ListSize(count);
}

// A removal says when it silenced the track: Stop does it, as Delete on the playing line does.
QString Removed(const QString& what, bool stopped, int32_t count) {
    return what + QStringLiteral(" removed, ") +
           (stopped ? QStringLiteral("playback stopped, ") : QString()) + ListSize(count);
}

}  // namespace

void TForm1::Button1Click() {
    // The arrays have room for PlaylistCapacity entries only: refuse before the user picks.
    if (state_.TrackCount >= PlaylistCapacity) throw std::runtime_error(PlaylistFullMessage);
    const std::optional<QString> path = OpenDialog1->ChooseFile();
    if (!path) return;
    AddFile(QFile::encodeName(*path).toStdString());
    confirmation_ = Added(ListBox1->item(state_.TrackCount - 1)->text(), state_.TrackCount);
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
    // Said once, with the track that the files start when they start one.
    const auto confirm = [&] {
        if (added == 0) return;
        confirmation_ =
            added == 1 ? ListBox1->item(firstEntry)->text() : QStringLiteral("%1 files").arg(added);
        confirmation_ = Added(confirmation_, state_.TrackCount);
    };
    RunEvent([&] {
        for (; added < files.paths.size() && state_.TrackCount < PlaylistCapacity; ++added) {
            AddFile(files.paths[added]);
        }
        if (!nothingPlays) confirm();
    });
    // Whoever opens a file expects to hear it; what plays or waits paused is not interrupted.
    if (nothingPlays && added > 0) {
        RunEvent([&] {
            confirm();
            PlayEntry(firstEntry);
        });
    }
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
    const QString name = ListBox1->item(entry)->text();
    const PlayerMode mode = MediaPlayer1->GetMode();
    const bool stops =
        entry == loadedEntry_ && (mode == PlayerMode::Playing || mode == PlayerMode::Paused);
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
    confirmation_ = Removed(name, stops, state_.TrackCount);
}

void TForm1::RemoveAllClick() {
    const PlayerMode mode = MediaPlayer1->GetMode();
    const bool stops = mode == PlayerMode::Playing || mode == PlayerMode::Paused;
    UnloadTrack();
    for (int32_t entry = 0; entry < state_.TrackCount; ++entry) state_.TrackPaths[entry].clear();
    state_.TrackCount = 0;
    state_.StoppedByUser = false;
    boldEntry_ = markedEntry_ = -1;
    ListBox1->clear();
    for (QPushButton* button : {Button3, Button4, Button5, Button6}) button->setEnabled(false);
    confirmation_ = Removed(QStringLiteral("All"), stops, 0);
}

void TForm1::CheckBox1Click() {
    state_.RandomOrder = CheckBox1->isChecked();
    if (state_.RandomOrder) ShuffleOrder(state_, generator_);
}

void TForm1::CheckBox2Click() { state_.RepeatTrack = CheckBox2->isChecked(); }
