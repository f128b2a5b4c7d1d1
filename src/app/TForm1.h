#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/ErrorDisplay.h"
#include "app/FileChooser.h"
#include "app/PositionBar.h"
#include "playback/IntervalTimer.h"
#include "playback/MediaPlayer.h"
#include "playlist/PlaylistState.h"
#include "playlist/RandomGenerator.h"

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;

// The components the window owns but does not build itself, so tests can hand in doubles.
// An empty file chooser or error display means the real dialog or message box.
struct TForm1Components {
    std::unique_ptr<MediaPlayer> mediaPlayer;
    std::unique_ptr<IntervalTimer> timer;
    std::unique_ptr<FileChooser> fileChooser;
    std::unique_ptr<ErrorDisplay> errorDisplay;
};

// The program's only window: its controls, their bindings, and every command as a handler.
class TForm1 : public QWidget {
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
    // Track end, position and seeking.
    void Timer1Timer();
    void ProgressBar1MouseDown(int x);
    // The press on the bar once its place is a position: also the bar's keys and the value that
    // assistive technology sets.
    void ProgressBar1JumpTo(int32_t position);
    void NotifyProc(NotifyResult result);
    void FormActivate();

    // Runs a handler as the window runs its events: an error it raises is shown in the error box
    // and goes no further.
    void RunEvent(void (TForm1::*handler)());
    // Called each time an event's handler has ended, before an error it raised is shown: what the
    // handler changed is in place by then.
    std::function<void()> AfterEvent;

    // How often an event reached a handler while another handler was still running. Only a
    // modal loop (the dialog, an error box) may allow that.
    int NestedHandlerEntries() const { return nestedHandlerEntries_; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildControls();
    void BindEvents();
    // Tells assistive technology which track is loaded and whether it plays; nothing visible.
    void ShowPlayingTrack();
    // Runs an event's handler; an exception that escapes it is shown and goes no further.
    template <typename Handler>
    void Guarded(Handler&& handler);

    PlaylistState& state_;
    RandomGenerator& generator_;
    std::unique_ptr<ErrorDisplay> errorDisplay_;
    bool activated_ = false;
    // The entry that Next loaded, -1 while none is; and the line that says it plays or pauses.
    int loadedEntry_ = -1;
    int markedEntry_ = -1;
    QString markedState_;
    int handlerDepth_ = 0;
    int nestedHandlerEntries_ = 0;
};
