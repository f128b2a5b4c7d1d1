#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "FormRig.h"
#include "playback/Seek.h"

namespace {

using Commands = std::vector<std::string>;

// A window with three tracks of 2.5 s, 1.5 s and 3 s added through the add command.
class Transport : public ::testing::Test {
  protected:
    Transport() {
        rig.AddTrack("/m/a.mp3", 2500);
        rig.AddTrack("/m/b.wav", 1500);
        rig.AddTrack("/m/c.mp3", 3000);
    }
    void Click(QPushButton* button) { button->click(); }
    // Counts the notifications that reach the window, then hands them on.
    void CountNotifications() {
        auto handler = rig.player->OnNotify;
        rig.player->OnNotify = [this, handler](NotifyResult result) {
            ++notifications;
            handler(result);
        };
    }
    int Opens(const Commands& commands) {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const auto& c) {
            return c.rfind("Open ", 0) == 0;
        }));
    }

    FormRig rig;
    int notifications = 0;
};

TEST_F(Transport, TypicalUsePlaysTrackAfterTrackByItself) {
    rig.form.FormActivate();
    Click(rig.form.Button3);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/a.mp3", "Play", "Play"}));
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 2500);
    EXPECT_TRUE(rig.form.Timer1->Enabled());
    EXPECT_FALSE(rig.state.StoppedByUser);

    rig.Advance(1000);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 1000);
    rig.Advance(2000);  // a ends at 2.5 s: its notification runs Next
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/b.wav", "Play"}));
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 1500);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);

    rig.Advance(1500 + 3000);  // b, then c: after the last entry the playlist starts over
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/c.mp3", "Play", "Open /m/a.mp3", "Play"}));
    EXPECT_TRUE(rig.errors->Shown.empty());
    EXPECT_EQ(rig.form.NestedHandlerEntries(), 0);
}

// The tick sees the end first and runs Next; the notification, handled after it, finds the
// next track playing and moves nothing on.
TEST_F(Transport, EndSeenByTheTimerAndTheNotificationMovesOnOnce) {
    Click(rig.form.Button3);
    rig.Advance(2000);
    rig.TakeCommands();
    rig.player->Advance(500);  // the end, its notification still queued
    rig.timer->Advance(1000);  // the tick at 3 s
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    FormRig::RunEvents();
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/b.wav", "Play"}));
}

// After a jump following Stop, StoppedByUser stays set: the end's notification moves nothing on,
// the next tick does.
TEST_F(Transport, EndAfterStopAndAJumpIsCaughtByTheTimer) {
    Click(rig.form.Button3);
    Click(rig.form.Button5);
    EXPECT_TRUE(rig.state.StoppedByUser);
    rig.form.ProgressBar1->OnMouseDown(rig.form.ProgressBar1->width() / 2);  // to 1245 of 2500
    EXPECT_TRUE(rig.state.StoppedByUser);
    rig.Advance(1300);  // the end came at 1255 ms, its notification with it
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    rig.Advance(700);  // the tick at 2 s finds the position at the length
    EXPECT_EQ(rig.state.CurrentIndex, 1);
}

// The notifications of the user's Stop (the aborted play, the stop itself) find StoppedByUser set.
TEST_F(Transport, StopsOwnNotificationsMoveNothingOn) {
    rig.form.FormActivate();
    Click(rig.form.Button3);
    FormRig::RunEvents();
    CountNotifications();
    rig.TakeCommands();
    Click(rig.form.Button5);
    FormRig::RunEvents();
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Stop", "SetPosition 0"}));
}

TEST_F(Transport, FirstPlayChoosesTheFirstPositionEvenWithRepeatOn) {
    for (bool repeat : {false, true}) {
        FormRig fresh;
        fresh.AddTrack("/m/x.mp3", 1000);
        fresh.AddTrack("/m/y.mp3", 1000);
        if (repeat) fresh.form.CheckBox2->click();
        fresh.form.Button3->click();
        EXPECT_EQ(fresh.state.CurrentIndex, 0) << "repeat " << repeat;
        EXPECT_EQ(fresh.player->FileName, "/m/x.mp3") << "repeat " << repeat;
    }
}

TEST_F(Transport, NextWrapsAfterTheLastEntry) {
    for (int i = 0; i < 4; ++i) Click(rig.form.Button6);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.player->FileName, "/m/a.mp3");
}

TEST_F(Transport, RepeatReloadsAndRestartsTheSameTrack) {
    Click(rig.form.Button3);
    rig.form.CheckBox2->click();
    rig.Advance(1200);
    rig.TakeCommands();
    Click(rig.form.Button6);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Stop", "SetPosition 0", "Open /m/a.mp3", "Play"}));
    EXPECT_EQ(rig.player->GetPosition(), 0);
    rig.Advance(2500);  // at its natural end it starts again
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/a.mp3", "Play"}));
}

TEST_F(Transport, RandomOrderReadsThePlayOrderAndARebuildChangesWhatComesNext) {
    rig.generator.Draws = {2, 0, 0};  // the order c, a, b
    rig.form.CheckBox1->click();
    Click(rig.form.Button3);
    EXPECT_EQ(rig.player->FileName, "/m/c.mp3");

    rig.generator.Draws = {3, 1, 1, 0};  // adding d rebuilds it mid-pass: d, b, c, a
    rig.AddTrack("/m/d.mp3", 1000);
    Click(rig.form.Button6);
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.player->FileName, "/m/b.wav");
    Click(rig.form.Button6);
    EXPECT_EQ(rig.player->FileName, "/m/c.mp3");
}

// What the player is told comes next is the file that Next opens when the track ends, whatever
// changed while it played; and after that Open it is told anew.
struct AheadCase {
    const char* name;
    std::function<void(FormRig&)> change;
    const char* opened;  // what the end of a opens
    const char* after;   // what is told once that plays
};

const AheadCase AheadCases[] = {
    {"InOrder", [](FormRig&) {}, "/m/b.wav", "/m/c.mp3"},
    {"RepeatTurnedOn", [](FormRig& rig) { rig.form.CheckBox2->click(); }, "/m/a.mp3", "/m/a.mp3"},
    {"RandomTurnedOn",
     [](FormRig& rig) {
         rig.generator.Draws = {1, 2, 0};  // the order b, c, a: position 1 is c
         rig.form.CheckBox1->click();
     },
     "/m/c.mp3", "/m/a.mp3"},
    {"NextLineRemoved",
     [](FormRig& rig) {
         rig.form.ListBox1->setCurrentRow(1);
         rig.form.RemoveLineClick();
     },
     "/m/c.mp3", "/m/a.mp3"},
    {"AllButThePlayingRemoved",
     [](FormRig& rig) {
         for (int row : {2, 1}) {
             rig.form.ListBox1->setCurrentRow(row);
             rig.form.RemoveLineClick();
         }
     },
     "/m/a.mp3", "/m/a.mp3"},
};

void PrintTo(const AheadCase& c, std::ostream* out) { *out << c.name; }

class TellsWhatComesNext : public ::testing::TestWithParam<AheadCase> {};

TEST_P(TellsWhatComesNext, ToldFileIsWhatTheTracksEndOpens) {
    FormRig rig;
    rig.AddTrack("/m/a.mp3", 2500);
    rig.AddTrack("/m/b.wav", 1500);
    rig.AddTrack("/m/c.mp3", 3000);
    rig.form.FormActivate();
    rig.form.Button3->click();
    rig.Advance(1000);
    GetParam().change(rig);
    rig.Advance(1000);
    EXPECT_EQ(rig.player->NextFile, GetParam().opened);
    rig.TakeCommands();
    rig.Advance(rig.player->MsUntilEnd());
    const Commands commands = rig.TakeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), std::string("Open ") + GetParam().opened);
    EXPECT_EQ(rig.player->NextFile, GetParam().after) << "told anew after the Open";
}

INSTANTIATE_TEST_SUITE_P(Transport, TellsWhatComesNext, ::testing::ValuesIn(AheadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing comes next once the playlist is emptied.
TEST_F(Transport, NothingIsToldAfterTheListIsEmptied) {
    Click(rig.form.Button3);
    EXPECT_EQ(rig.player->NextFile, "/m/b.wav");
    rig.form.RemoveAllClick();
    rig.form.CheckBox2->click();  // any event: the window tells what changed at its end
    EXPECT_EQ(rig.player->NextFile, "");
}

TEST_F(Transport, NextWhilePlayingStopsFirstAndPlayClearsTheStopFlag) {
    Click(rig.form.Button3);
    rig.TakeCommands();
    Click(rig.form.Button6);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Stop", "SetPosition 0", "Open /m/b.wav", "Play"}));
    EXPECT_FALSE(rig.state.StoppedByUser);
}

TEST_F(Transport, NextWhilePausedOpensWithoutStopping) {
    Click(rig.form.Button3);
    Click(rig.form.Button4);
    rig.TakeCommands();
    Click(rig.form.Button6);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/b.wav", "Play"}));
}

TEST_F(Transport, PauseTwiceResumesButLeavesTheTimerOff) {
    Click(rig.form.Button3);
    Click(rig.form.Button4);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Paused);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    Click(rig.form.Button4);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    rig.Advance(2000);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 0);  // the bar stands still
    rig.Advance(500);                                 // only the notification catches the end
    EXPECT_EQ(rig.state.CurrentIndex, 1);
}

TEST_F(Transport, StopRewindsThePlayerButLeavesTheBarAndPlayStartsOver) {
    Click(rig.form.Button3);
    rig.Advance(2000);
    Click(rig.form.Button5);
    EXPECT_TRUE(rig.state.StoppedByUser);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    EXPECT_EQ(rig.player->GetPosition(), 0);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 2000);
    rig.TakeCommands();
    Click(rig.form.Button3);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Play"}));
    EXPECT_FALSE(rig.state.StoppedByUser);
    rig.Advance(1000);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 1000);
}

TEST_F(Transport, PlayWhileTheTimerRunsKeepsItsPeriod) {
    Click(rig.form.Button3);
    rig.Advance(600);
    Click(rig.form.Button3);
    rig.Advance(400);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 1000);
}

// Next disables and enables the timer: its first tick comes a full second after the track change,
// whichever path ran Next.
TEST_F(Transport, TheFirstTickComesAFullSecondAfterNext) {
    Click(rig.form.Button3);
    rig.Advance(2500);  // a ends between two ticks; its notification runs Next
    ASSERT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.timer->MsUntilTick(), 1000);
    rig.Advance(999);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 0);
    rig.Advance(1);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 1000);

    rig.Advance(500);
    Click(rig.form.Button6);
    EXPECT_EQ(rig.timer->MsUntilTick(), 1000);
}

struct NoTrackCase {
    const char* name;
    std::function<void(FormRig&)> act;
    bool timerAfter;
};

// Before any track is loaded the player has no device: each command fails at its first player
// call and changes only what it did before.
TEST_F(Transport, CommandsBeforeAnyTrackFailWithNoDeviceOpen) {
    const NoTrackCase cases[] = {
        {"Stop", [](FormRig& r) { r.form.Button5->click(); }, false},
        {"Pause", [](FormRig& r) { r.form.Button4->click(); }, false},
        {"bar press", [](FormRig& r) { r.form.ProgressBar1->OnMouseDown(100); }, false},
    };
    for (const NoTrackCase& c : cases) {
        FormRig fresh;
        fresh.AddTrack("/m/a.mp3", 1000);
        c.act(fresh);
        EXPECT_EQ(fresh.errors->Shown, std::vector<QString>{"No MCI device open"}) << c.name;
        EXPECT_FALSE(fresh.state.StoppedByUser) << c.name;
        EXPECT_EQ(fresh.state.CurrentIndex, -1) << c.name;
        EXPECT_EQ(fresh.form.ProgressBar1->Position(), 0) << c.name;
        EXPECT_EQ(fresh.form.ProgressBar1->Max(), 100) << c.name;
        EXPECT_EQ(fresh.form.Timer1->Enabled(), c.timerAfter) << c.name;
    }
}

TEST_F(Transport, ATrackThatCannotBeOpenedIsReportedAndNextMovesOn) {
    rig.player->FailOpen("/m/b.wav", "Could not determine type of stream.");
    Click(rig.form.Button3);
    rig.Advance(1000);
    Click(rig.form.Button6);

    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"b.wav: Could not determine type of stream."});
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 2500);  // the old range stays
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::NotReady);

    Click(rig.form.Button3);
    EXPECT_EQ(rig.errors->Shown.back(), "No MCI device open");
    EXPECT_EQ(rig.state.CurrentIndex, 1);

    rig.TakeCommands();
    Click(rig.form.Button6);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/c.mp3", "Play"}));
    EXPECT_EQ(rig.state.CurrentIndex, 2);
    EXPECT_EQ(rig.errors->Shown.size(), 2u);
}

// A track on a slow disk: Next returns while it opens, the ticks meanwhile see no end, and once
// it is ready the bar takes its length and it plays on to the next one by itself.
TEST_F(Transport, ATrackStillOpeningPlaysOnceReadyAndTheBarTakesItsLength) {
    rig.player->OpenSlowly("/m/b.wav");
    Click(rig.form.Button3);
    rig.Advance(1000);
    Click(rig.form.Button6);
    EXPECT_TRUE(rig.player->Opening());
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 0);
    rig.TakeCommands();
    rig.Advance(5000);  // five ticks while the disk hangs
    EXPECT_EQ(rig.TakeCommands(), Commands{});
    EXPECT_EQ(rig.state.CurrentIndex, 1);

    rig.player->FinishOpening();
    rig.RunEvents();
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 1500);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    rig.Advance(1500);
    EXPECT_EQ(rig.state.CurrentIndex, 2);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/c.mp3", "Play"}));
    EXPECT_TRUE(rig.errors->Shown.empty());
}

// An open that fails once the disk answers is shown then, as Next's error; Next moves on.
TEST_F(Transport, ATrackThatFailsWhileOpeningIsReportedWhenItFails) {
    rig.player->OpenSlowly("/m/b.wav");
    rig.player->FailOpen("/m/b.wav", "Could not read from resource.");
    Click(rig.form.Button3);
    Click(rig.form.Button6);
    EXPECT_TRUE(rig.errors->Shown.empty());
    rig.player->FinishOpening();
    rig.RunEvents();
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"b.wav: Could not read from resource."});
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::NotReady);

    rig.TakeCommands();
    Click(rig.form.Button6);
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/c.mp3", "Play"}));
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 3000);
}

// Next while a track is opening goes on to the one after it; the hung one never comes back.
TEST_F(Transport, NextWhileATrackIsOpeningDropsIt) {
    rig.player->OpenSlowly("/m/b.wav");
    Click(rig.form.Button3);
    Click(rig.form.Button6);
    Click(rig.form.Button6);
    EXPECT_EQ(rig.state.CurrentIndex, 2);
    EXPECT_FALSE(rig.player->Opening());
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 3000);
    rig.player->FinishOpening();
    rig.RunEvents();
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 3000);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
}

// When the Next that a notification ran fails, the notification is not re-armed, so the next
// Open asks for none.
TEST_F(Transport, AFailedNextInTheNotificationSkipsTheReArm) {
    rig.player->FailOpen("/m/b.wav", "Resource not found.");
    Click(rig.form.Button6);  // opens a, unarmed, and plays it
    CountNotifications();
    rig.Advance(2500);  // a ends; the Next it runs fails on b
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"b.wav: Resource not found."});

    Click(rig.form.Button6);  // opens c, no device open before
    FormRig::RunEvents();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(rig.state.CurrentIndex, 2);
}

// A failure to open names the file as the list shows it, whichever way Next reached it; the
// command ends where it did, and "No MCI device open" stays as it is.
TEST(OpenError, NamesTheFileAsTheListShowsItWhicheverWayNextReachedIt) {
    struct Way {
        const char* name;
        std::function<void(FormRig&)> reach;
    };
    const Way ways[] = {
        {"Next",
         [](FormRig& r) {
             r.form.Button3->click();
             r.form.Button6->click();
         }},
        {"the track's end",
         [](FormRig& r) {
             r.form.Button3->click();
             r.Advance(1000);
         }},
        {"Enter on its line",
         [](FormRig& r) {
             r.form.ListBox1->setCurrentRow(1);
             QTest::keyClick(r.form.ListBox1, Qt::Key_Return);
         }},
        {"End on the bar",
         [](FormRig& r) {
             r.form.Button3->click();
             QTest::keyClick(r.form.ProgressBar1, Qt::Key_End);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        FormRig rig;
        rig.AddTrack("/m/a.mp3", 1000);
        rig.chooser->Answers.push_back(QString::fromUtf8("/home/u/Glazba/ne postoji/jütro.mp3"));
        rig.form.Button1->click();
        way.reach(rig);
        EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"jütro.mp3: Resource not found."});
        EXPECT_EQ(rig.state.CurrentIndex, 1);
        EXPECT_EQ(rig.player->GetMode(), PlayerMode::NotReady);
        rig.form.Button3->click();
        EXPECT_EQ(rig.errors->Shown.back(), "No MCI device open");
    }
}

TEST_F(Transport, AZeroLengthTrackIsSkippedAtTheFirstTick) {
    FormRig fresh;
    fresh.AddTrack("/m/empty.wav", 0);
    fresh.AddTrack("/m/b.wav", 1500);
    fresh.form.Button3->click();
    EXPECT_EQ(fresh.form.ProgressBar1->Max(), 0);
    fresh.timer->Advance(1000);
    EXPECT_EQ(fresh.state.CurrentIndex, 1);
    EXPECT_EQ(fresh.player->FileName, "/m/b.wav");
}

// Notifications of the commands that Next and a jump give (stop, close, open, the superseded
// play, the pause) are handled after those handlers and move nothing on.
TEST_F(Transport, NotificationsOfCommandsInsideNextAndAJumpMoveNothingOn) {
    rig.form.FormActivate();
    Click(rig.form.Button3);
    FormRig::RunEvents();
    CountNotifications();
    Click(rig.form.Button6);
    FormRig::RunEvents();
    rig.form.ProgressBar1->OnMouseDown(50);
    FormRig::RunEvents();
    EXPECT_GE(notifications, 2);
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(Opens(rig.TakeCommands()), 2);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
}

struct JumpCase {
    int x, width;
    int32_t max, expected;
};

TEST(JumpTargetTable, RoundsTheQuotientTimesTheLengthHalvesToEven) {
    const JumpCase cases[] = {
        {0, 233, 2500, 0},
        {232, 233, 2500, 2489},
        {116, 233, 1000, 498},
        {1, 4, 2, 0},
        {3, 4, 2, 2},
        {1, 2, 5, 2},
        {1, 2, 7, 4},
        {5, 8, 4, 2},
        {7, 8, 4, 4},
        {233, 233, 2500, 2500},
        {100, 233, 0, 0},
        {1, 3, 3, 1},
        {200, 233, 2147483, 1843333},
    };
    for (const JumpCase& c : cases) {
        EXPECT_EQ(JumpTarget(c.x, c.width, c.max), c.expected)
            << c.x << "/" << c.width << " of " << c.max;
    }
}

struct PressCase {
    const char* name;
    bool paused;  // the track is paused when the bar is pressed, else it plays
    int x;        // the press, in pixels from the bar's left edge (-1: its right edge)
    Commands commands;
    int32_t barAfter;
    int32_t positionAfter;
};

// A press pauses (or resumes), seeks to the pressed place and plays from there; a press that lands
// on the length plays the track from its start.
TEST_F(Transport, APressOnTheBarJumpsThereAndPlays) {
    const PressCase cases[] = {
        {"left edge", false, 0, {"Pause", "SetPosition 0", "Play"}, 0, 0},
        {"right edge", false, -1, {"Pause", "SetPosition 2489", "Play"}, 2489, 2489},
        {"on the length", false, 233, {"Pause", "SetPosition 2500", "Play"}, 2500, 0},
        {"middle while paused", true, 116, {"Resume", "SetPosition 1245", "Play"}, 1245, 1245},
    };
    for (const PressCase& c : cases) {
        FormRig fresh;
        fresh.AddTrack("/m/a.mp3", 2500);
        fresh.form.Button3->click();
        fresh.Advance(300);
        if (c.paused) fresh.form.Button4->click();
        fresh.TakeCommands();
        const int x = c.x < 0 ? fresh.form.ProgressBar1->width() - 1 : c.x;
        fresh.form.ProgressBar1->OnMouseDown(x);
        EXPECT_EQ(fresh.TakeCommands(), c.commands) << c.name;
        EXPECT_EQ(fresh.form.ProgressBar1->Position(), c.barAfter) << c.name;
        EXPECT_EQ(fresh.player->GetMode(), PlayerMode::Playing) << c.name;
        EXPECT_EQ(fresh.player->GetPosition(), c.positionAfter) << c.name;
        EXPECT_TRUE(fresh.form.Timer1->Enabled()) << c.name;
    }
}

struct BreakCase {
    const char* name;
    bool stopAndJump;    // Stop and a press on the bar before the break: StoppedByUser is set
    bool clicks;         // Pause and Play pressed right after the break
    bool beforeItsNote;  // ... before the failure's notification is handled
    int32_t indexAfter;
};

// A playback error is never raised, so no command ends early and leaves the position timer running
// over a closed device, where each tick would raise "No MCI device open" again, a box a second.
// Its notification moves on like a track's end; where it cannot (the user stopped, or is quicker),
// the user's Play plays the track on.
TEST_F(Transport, APlaybackErrorMovesOnOrPlaysOnAndRaisesNothing) {
    const BreakCase cases[] = {
        {"left alone", false, false, false, 1},
        {"clicks before its notification", false, true, true, 0},
        {"clicks after Stop and a jump", true, true, false, 0},
    };
    for (const BreakCase& c : cases) {
        FormRig fresh;
        fresh.AddTrack("/m/a.mp3", 10000);
        fresh.AddTrack("/m/b.mp3", 10000);
        fresh.form.FormActivate();
        fresh.form.Button3->click();
        if (c.stopAndJump) {
            fresh.form.Button5->click();
            fresh.form.ProgressBar1->OnMouseDown(0);
        }
        fresh.Advance(300);
        fresh.player->BreakPlayback();
        if (!c.beforeItsNote) FormRig::RunEvents();
        if (c.clicks) {
            fresh.form.Button4->click();
            fresh.form.Button3->click();
        }
        fresh.Advance(5000);
        EXPECT_EQ(fresh.errors->Shown, std::vector<QString>{}) << c.name;
        EXPECT_EQ(fresh.state.CurrentIndex, c.indexAfter) << c.name;
        EXPECT_EQ(fresh.player->GetMode(), PlayerMode::Playing) << c.name;
        EXPECT_TRUE(fresh.form.Timer1->Enabled()) << c.name;
        EXPECT_GE(fresh.form.ProgressBar1->Position(), 4000) << c.name;
    }
}

TEST_F(Transport, TimerThatCannotStartReportsOutOfResourcesAfterPlayStarted) {
    class NoTimers : public ManualTimer {
        void SetEnabled(bool enabled) override {
            if (enabled) throw EOutOfResources("Not enough timers available");
        }
    };
    FormRig fresh;
    fresh.form.Timer1 = std::make_unique<NoTimers>();
    fresh.AddTrack("/m/a.mp3", 1000);
    fresh.form.Button3->click();
    EXPECT_EQ(fresh.errors->Shown, std::vector<QString>{"Not enough timers available"});
    EXPECT_EQ(fresh.player->GetMode(), PlayerMode::Playing);
    EXPECT_FALSE(fresh.state.StoppedByUser);
}

}  // namespace
