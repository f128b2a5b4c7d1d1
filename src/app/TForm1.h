#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/ErrorDisplay.h"
#include "app/FileChooser.h"
#include "app/OutsideFiles.h"
#include "app/PositionBar.h"
#include "playback/IntervalTimer.h"
#include "playback/MediaPlayer.h"
#include "playlist/PlaylistState.h"
#include "playlist/RandomGenerator.h"

class Announcer;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The components the window owns but does not build itself, so tests can hand in doubles.
// An empty file chooser or error display means the real dialog or message box.
struct TForm1Components {
    std::unique_ptr<MediaPlayer> mediaPlayer;
    std::unique_ptr<IntervalTimer> timer;
    std::unique_ptr<FileChooser> fileChooser;
    std::unique_ptr<ErrorDisplay> errorDisplay;
};

// The window's font, which the program's dialogs and message boxes take too.
QFont WindowFont();

// Where `window` goes when it is moved in only as far as it must to lie within `available`; a
// window wider or taller than the area keeps its left or top edge on the area's.
QPoint PlacedWithin(const QRect& window, const QRect& available);

// The program's only window: its controls, their bindings, and every command as a handler. The
// doors from outside (the desktop's controls, a second start, drops) see it through its face
// (WindowFace).
class TForm1 : public QWidget {
    Q_OBJECT

  public:
    TForm1(PlaylistState& state, RandomGenerator& generator, TForm1Components components,
           const QString& appTitle);
    ~TForm1() override;

    QGroupBox* GroupBox1;
    QListWidget* ListBox1;
    QPushButton* Button1;
    QPushButton* Button2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button6;
    PositionBar* ProgressBar1;
    std::unique_ptr<MediaPlayer> MediaPlayer1;
    std::unique_ptr<IntervalTimer> Timer1;
    std::unique_ptr<FileChooser> OpenDialog1;

    // Add a file, exit, and the two options.
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void CheckBox2Click();
    // Play, Pause, Stop, Next.
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    // Previous, for the desktop's controls: back to the start of the loaded track once more than
    // 3 s of it have been heard, else the play position before the current one (the last before
    // the first), played as Next plays a track. Runs only once a track has been chosen.
    void PreviousClick();
    // Track end, position and seeking.
    void Timer1Timer();
    void ProgressBar1MouseDown(int x);
    // What a press on the bar does once it knows where it lands: playback goes on from
    // `positionMs`.
    void JumpTo(int32_t positionMs);
    // What the bar's keys do at its end: the loaded track ends there as when it plays to its end,
    // and what comes next starts by Next's rules. With no track loaded it fails as a press does.
    void JumpToEnd();
    void NotifyProc(NotifyResult result);
    // A track that Next left opening is ready (`failure` null), or could not be opened: the bar
    // takes its length, or the error is shown as Next's would have been.
    void OpenedProc(const EMCIDeviceError* failure);
    void FormActivate();

    // The add command's steps after the dialog: store the path, list its name, count it,
    // reshuffle when random order is on, enable the transport. Raises the playlist's full
    // message instead when it holds PlaylistCapacity files.
    void AddFile(const std::string& path);
    // The list's own commands, on its current line: Enter or a double-click plays it, as if
    // Next had chosen it; Delete (and "Ukloni" in its menu) removes it, stopping it first when
    // it is the loaded track; "Ukloni sve" empties the list, the transport as at start.
    void PlayLineClick();
    void RemoveLineClick();
    void RemoveAllClick();
    // Adds files that come from outside the window, as one batch, once no dialog or error box
    // is open (until then they wait, in order, and whatever arrives meanwhile joins them). A batch
    // that arrives while nothing plays starts its first file; while a track plays or is paused it
    // is only appended.
    void OpenFiles(OutsideFiles files);

    // Runs a handler as the window runs its events: an error it raises is shown in the error box
    // and goes no further.
    void RunEvent(void (TForm1::*handler)());
    // The same for a handler bound to its arguments.
    void RunEvent(const std::function<void()>& handler);
    // A modal window (the file dialog, an error box) is open, or may be: an event's handler is
    // still running, with the box it shows. Meanwhile the controls cannot be pressed and files
    // from outside wait.
    bool ModalWindowOpen() const;

    // How often an event reached a handler while another handler was still running. Only a
    // modal loop (the dialog, an error box) may allow that.
    int NestedHandlerEntries() const { return nestedHandlerEntries_; }

  signals:
    // Each time an event's handler has ended, before an error it raised is shown: what the
    // handler changed is in place by then.
    void EventEnded();
    // A jump (JumpTo) has moved the player.
    void Jumped();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void BindEvents();
    // Shows which track is loaded and whether it plays, on its line and to assistive technology.
    void ShowPlayingTrack();
    void DrawLoadedLine(QListWidgetItem& line, PlayerMode mode) const;
    // Runs an event's handler; an exception that escapes it is shown and goes no further.
    template <typename Handler>
    void Guarded(Handler&& handler);
    void DeliverWaitingFiles();
    void ShowError(const QString& message);
    void AddFilesFromOutside(const OutsideFiles& files);
    // Makes entry `entry` the current track and plays it, through Next.
    void PlayEntry(int32_t entry);
    // The same for play position `position`.
    void PlayPosition(int32_t position);
    // Stops the loaded track as Stop does and closes it: nothing is loaded afterwards.
    void UnloadTrack();
    // The play position that Next moves to.
    int32_t NextPosition() const;
    // Tells the player which file Next would open, whenever that changes or a track was opened,
    // so that it can join the file to the end of the track that plays without waiting for Next.
    void TellPlayerWhatComesNext();
    // The list's menu at `where` (in the list's viewport). From the keyboard its first item is
    // active when it can be chosen, so that a screen reader says it and Enter runs it.
    void ShowListMenu(const QPoint& where, bool fromKeyboard);
    // The player's failure to open `path`, raised again with the file's name as the list shows it
    // in its text (OpenErrorText); where the command ends stays as it was.
    [[noreturn]] static void RaiseOpenError(const std::string& path, const EMCIDeviceError& error);

    PlaylistState& state_;
    RandomGenerator& generator_;
    std::unique_ptr<ErrorDisplay> errorDisplay_;
    // What plays, and where the keys moved the bar, said to a screen reader.
    Announcer* announcer_;
    // What the running event did to the list (an add, a removal), said once at its end together
    // with what plays; empty when it did nothing to say.
    QString confirmation_;
    bool activated_ = false;
    // The entry that Next loaded, -1 while none is; the line drawn in bold for it, and the mode
    // it is drawn for; and the line that says to assistive technology that it plays or pauses.
    int loadedEntry_ = -1;
    int boldEntry_ = -1;
    PlayerMode boldMode_ = PlayerMode::NotReady;
    int markedEntry_ = -1;
    QString markedState_;
    // The file last told to the player as the next one; none since a track was opened.
    std::optional<std::string> nextFileTold_;
    int handlerDepth_ = 0;
    // Events running, with the error boxes they show: while above 0 a modal window may be open.
    int eventDepth_ = 0;
    OutsideFiles waitingFiles_;
    // Whether the playlist's full message was shown since files last stopped arriving: once
    // for a whole burst of arrivals.
    bool fullToldThisBurst_ = false;
    // Errors raised while an error box is open wait for its OK: one box at a time.
    QStringList waitingErrors_;
    bool errorBoxOpen_ = false;
    int nestedHandlerEntries_ = 0;
};
