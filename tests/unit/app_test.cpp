#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AudioFixtures.h"
#include "ManualTimer.h"
#include "ScriptedMediaPlayer.h"
#include "FormRig.h"
#include "app/AppTitle.h"
#include "app/ErrorDisplay.h"
#include "app/OpenFileDialog.h"

namespace {

TEST(AppTitle, IsTheExecutableNameUpToItsFirstDotCapitalisedOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/svirac", "svirac"}, {"svirac", "svirac"},         {"C/TUNES.EXE", "Tunes"},
        {"/opt/My.Player.bin", "My"},  {"./build/sViRaC", "svirac"}, {"/x/.hidden", ""},
    };
    for (auto [path, title] : cases)
        EXPECT_EQ(AppTitleFromExecutable(path).toStdString(), title) << path;
}

TEST(ErrorText, AppendsAFullStopAfterCharactersAboveIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"No MCI device open", "No MCI device open."},
        {"", ""},
        {"Ends with a dot.", "Ends with a dot."},
        {"Ends with a comma,", "Ends with a comma,"},   // ',' comes before '.'
        {"Ends with a slash/", "Ends with a slash/."},  // '/' comes after '.'
        {"Question?", "Question?."},
        {"Ends in space ", "Ends in space "},
    };
    for (auto [message, shown] : cases)
        EXPECT_EQ(ErrorText(message).toStdString(), shown) << message;
}

// Runs the application's event loop until it ends, giving up after a few seconds.
int RunEventLoop() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    return QApplication::exec();
}

TEST(Exit, IzadjiEndsTheEventLoopWithExitCodeZero) {
    FormRig rig;
    rig.form.show();
    QTimer::singleShot(0, rig.form.Button2, &QPushButton::click);
    EXPECT_EQ(RunEventLoop(), 0);
}

TEST(Exit, ClosingTheWindowEndsTheEventLoopWithExitCodeZero) {
    FormRig rig;
    rig.form.show();
    QTimer::singleShot(0, &rig.form, [&] { rig.form.close(); });
    EXPECT_EQ(RunEventLoop(), 0);
}

// Activates `window` and waits (bounded) until it is the active window.
bool Activate(QWidget& window) {
    window.activateWindow();
    return fixtures::WaitUntil([&] { return window.isActiveWindow(); }, 5000,
                               "the window to become active");
}

// What a generator in this state draws next.
std::vector<int32_t> NextDraws(RandomGenerator generator) {
    std::vector<int32_t> draws;
    for (int i = 0; i < 8; ++i) draws.push_back(generator.Draw(1000000000));
    return draws;
}

// Whether an Open with no device open asks for a notification: the arm is set.
bool OpenIsArmed(FormRig& rig) {
    int notifications = 0;
    rig.player->OnNotify = [&](NotifyResult) { ++notifications; };
    rig.player->AddTrack("/m/a.mp3", 1000);
    rig.player->FileName = "/m/a.mp3";
    rig.player->Open();
    FormRig::RunEvents();
    rig.player->Stop();  // the open track's device waits for the next Open
    FormRig::RunEvents();
    return notifications > 0;
}

TEST(Activation, TheFirstArmsTheNotificationAndSeedsTheGeneratorFromTheClock) {
    const RandomGenerator unseeded;
    FormRig first, second;
    first.form.show();
    ASSERT_TRUE(Activate(first.form));
    const RandomGenerator seeded = first.generator;
    EXPECT_NE(NextDraws(seeded), NextDraws(unseeded));
    second.form.show();
    ASSERT_TRUE(Activate(second.form));
    EXPECT_NE(NextDraws(second.generator), NextDraws(seeded)) << "another moment, another seed";
    EXPECT_TRUE(OpenIsArmed(first));

    // Coming back to the window neither arms nor seeds again.
    first.player->SetNotify(false);
    ASSERT_TRUE(Activate(first.form));
    EXPECT_FALSE(second.form.isActiveWindow());
    EXPECT_EQ(NextDraws(first.generator), NextDraws(seeded));
    EXPECT_FALSE(OpenIsArmed(first));
}

// ---- the window's own timer, in real time ----

class RealTimer : public ::testing::Test {
  protected:
    RealTimer() : rig(RealParts{.timer = true}) {
        rig.form.Timer1->OnTimer = [this] { ticks.push_back(clock.elapsed()); };
        clock.start();
    }
    ~RealTimer() override { rig.form.Timer1->SetEnabled(false); }
    bool WaitForTicks(size_t count) {
        return fixtures::WaitUntil([&] { return ticks.size() >= count; }, 10000,
                                   std::to_string(count) + " ticks");
    }

    FormRig rig;
    QElapsedTimer clock;
    std::vector<qint64> ticks;
};

// Waits are bounded below by the interval; load only makes ticks late, so the upper bound is
// loose: it tells a second from a second and a half (coarse timers may fire 5 % early).
TEST_F(RealTimer, TicksOnceASecondWhileEnabled) {
    rig.form.Timer1->SetEnabled(true);
    const qint64 enabledAt = clock.elapsed();
    ASSERT_TRUE(WaitForTicks(3));
    EXPECT_GE(ticks[0] - enabledAt, 940);
    EXPECT_GE(ticks[2] - enabledAt, 2820);
    EXPECT_LT(ticks[2] - enabledAt, 4000);
    rig.form.Timer1->SetEnabled(false);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    fixtures::PumpEventsFor(1200);
    EXPECT_EQ(ticks.size(), 3u) << "a tick after the timer was disabled";
}

// A try in which the test was held up past the first second, so that a tick came before the
// timer was enabled again, proves nothing and is made again.
TEST_F(RealTimer, EnablingItAgainAfterDisablingStartsAFreshSecond) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ticks.clear();
        rig.form.Timer1->SetEnabled(true);
        fixtures::PumpEventsFor(600);
        rig.form.Timer1->SetEnabled(false);
        rig.form.Timer1->SetEnabled(true);
        const qint64 enabledAgainAt = clock.elapsed();
        if (!ticks.empty()) {
            rig.form.Timer1->SetEnabled(false);
            continue;
        }
        ASSERT_TRUE(WaitForTicks(1));
        EXPECT_GE(ticks[0] - enabledAgainAt, 940);
        return;
    }
    FAIL() << "every try was held up past the timer's first tick";
}

// Enabled over and over, faster than it ticks, it still ticks: its period goes on.
TEST_F(RealTimer, EnablingItWhileEnabledKeepsItsPeriod) {
    rig.form.Timer1->SetEnabled(true);
    const qint64 until = clock.elapsed() + 2900;
    while (clock.elapsed() < until) {
        rig.form.Timer1->SetEnabled(true);
        fixtures::PumpEventsFor(250);
    }
    EXPECT_GE(ticks.size(), 1u);
}

// ---- the error box and the events it lets through ----

// Calls `step` every 10 ms from inside whatever event loop runs (a modal window's) until it returns
// true or `timeoutMs` pass; then `finish` closes the modal window.
class ModalDriver {
  public:
    ModalDriver(std::function<bool()> step, std::function<void()> finish, int timeoutMs) {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [=, this] {
            if (step() || clock_.elapsed() > timeoutMs) {
                timer_.stop();
                finish();
            }
        });
        timer_.start();
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
};

// A step for ModalDriver: once `modalUp`, ends the playing track of 1.5 s and lets the next one
// play 400 ms; `movedOn` turns true when a tick has copied that to the bar, all under the window.
std::function<bool()> TrackChangeUnder(FormRig& rig, std::function<bool()> modalUp, bool& movedOn) {
    return [&rig, modalUp, &movedOn, ended = false]() mutable {
        if (!modalUp()) return false;
        if (!ended) {
            rig.player->Advance(1500);  // its notification comes through the modal window's loop
            ended = true;
        } else if (rig.state.CurrentIndex == 1 && rig.player->GetPosition() == 0) {
            rig.player->Advance(400);
        }
        movedOn = rig.form.ProgressBar1->Position() == 400;
        return movedOn;
    };
}

QMessageBox* ShownBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

void CloseShownBox() {
    if (QMessageBox* box = ShownBox()) box->button(QMessageBox::Ok)->click();
}

TEST(ErrorBox, ShowsTheMessageWithItsFullStopUnderTheTitleWithTheStopIconAndOneOk) {
    FormRig rig(RealParts{.errorBox = true});
    rig.AddTrack("/m/a.mp3", 1000);
    rig.form.show();
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    ModalDriver driver(
        [&] {
            QMessageBox* box = ShownBox();
            if (!box) return false;
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            modal = box->windowModality() == Qt::ApplicationModal;
            return true;
        },
        CloseShownBox, 5000);
    rig.form.Button5->click();  // Stop before any track was loaded
    EXPECT_EQ(text, "No MCI device open.");
    EXPECT_EQ(title, "svirac");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(modal);
    EXPECT_FALSE(rig.state.StoppedByUser);  // the handler ended at its first step
}

// An error box that, while it is up, lets the window's other events run (a track's end, a tick,
// a media key), as the real box's own loop does; and counts how many boxes were up at once.
class ErrorBoxWithEventsUnderIt : public RecordingErrorDisplay {
  public:
    std::function<void()> whileOpen;
    int open = 0;
    int mostOpen = 0;
    void ShowError(const QString& message) override {
        RecordingErrorDisplay::ShowError(message);
        mostOpen = std::max(mostOpen, ++open);
        if (auto events = std::exchange(whileOpen, nullptr)) events();
        --open;
    }
};

// Errors raised under an open box wait for its OK and then show one after another, the same
// message once: never a box over a box.
TEST(ErrorBox, OneAtATimeAndTheSameMessageOnce) {
    PlaylistState state;
    RandomGenerator generator;
    auto* errors = new ErrorBoxWithEventsUnderIt;
    TForm1 form(state, generator,
                {std::make_unique<ScriptedMediaPlayer>(), std::make_unique<ManualTimer>(),
                 std::make_unique<ScriptedFileChooser>(), std::unique_ptr<ErrorDisplay>(errors)},
                QStringLiteral("svirac"));
    errors->whileOpen = [&form] {
        form.RunEvent(&TForm1::Button4Click);  // Pause with nothing loaded
        form.RunEvent(&TForm1::Button4Click);
        form.RunEvent([] { throw std::runtime_error("Another"); });
    };
    form.RunEvent([] { throw std::runtime_error("First"); });
    EXPECT_EQ(errors->mostOpen, 1);
    EXPECT_EQ(errors->Shown, (std::vector<QString>{"First", "No MCI device open", "Another"}));
}

// While an error box is up, the position timer ticks and the player's notifications are handled:
// a track ends and the next one starts under it.
TEST(ErrorBox, PlaybackGoesOnUnderIt) {
    FormRig rig(RealParts{.timer = true, .errorBox = true});
    for (int i = 0; i < PlaylistCapacity; ++i)
        rig.AddTrack("/m/" + std::to_string(i) + ".mp3", 1500);
    rig.form.show();
    rig.form.FormActivate();
    rig.form.Button3->click();
    bool movedOn = false;
    ModalDriver driver(TrackChangeUnder(
                           rig, [] { return ShownBox() != nullptr; }, movedOn),
                       CloseShownBox, 10000);
    rig.form.Button1->click();  // the playlist is full: a box
    EXPECT_TRUE(movedOn);
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.player->FileName, "/m/1.mp3");
}

// While the add dialog is up, the same: the add command reads the playlist only afterwards.
TEST(AddDialog, PlaybackGoesOnUnderIt) {
    QTemporaryDir dir;
    FormRig rig(RealParts{.timer = true});
    rig.AddTrack("/m/a.mp3", 1500);
    rig.AddTrack("/m/b.mp3", 1500);
    rig.form.show();
    rig.form.FormActivate();
    rig.form.Button3->click();
    auto* dialog = new OpenFileDialog(&rig.form);
    rig.form.OpenDialog1.reset(dialog);
    bool movedOn = false;
    ModalDriver driver(
        TrackChangeUnder(
            rig, [dialog] { return dialog->ShownDialog() != nullptr; }, movedOn),
        [&] {
            QFileDialog* shown = dialog->ShownDialog();
            if (!shown) return;
            shown->setDirectory(dir.path());
            auto* edit = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText(QStringLiteral("c.mp3"));
            QTest::keyClick(edit, Qt::Key_Return);
        },
        10000);
    rig.form.Button1->click();
    EXPECT_TRUE(movedOn);
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.state.TrackCount, 3);
    EXPECT_EQ(rig.form.ListBox1->item(2)->text(), "c.mp3");
    EXPECT_GT(rig.form.NestedHandlerEntries(), 0);
}

}  // namespace
