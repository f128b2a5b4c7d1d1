#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "FormRig.h"
#include "app/PositionBar.h"

// What assistive technology (a screen reader, or a test driving the program over AT-SPI) sees of
// the window and what it can do with it.
namespace {

// The interface belongs to Qt, so callers must not delete it. An ASSERT cannot stand in a function
// that returns a value, so a null is recorded as a failure and still handed back; a test that goes
// on to use the result should assert on it first.
QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(accessible, nullptr);
    return accessible;
}

// Runs the event loop until `done` holds, for at most two seconds.
template <typename Condition>
bool WaitFor(Condition done) {
    QDeadlineTimer deadline(2000);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any events, and one that comes true in the last slice still counts.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // The 20 ms limit keeps a steady stream of events from holding up the next look at the
        // condition and the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Accessibility switched on, as a screen reader switches it on over the desktop's bus; records
// the value changes announced meanwhile, the texts said (a notification that appears), and the
// focus and name changes in their order.
class AnnouncedValues {
  public:
    AnnouncedValues() {
        Seen().clear();
        SaidTexts().clear();
        Changes().clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::ValueChanged)
                Seen().push_back(
                    {event->object(),
                     static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt()});
            if (event->type() == QAccessible::ObjectShow && event->accessibleInterface() &&
                event->accessibleInterface()->role() == QAccessible::Notification)
                SaidTexts().push_back(event->accessibleInterface()->text(QAccessible::Name));
            if (event->type() == QAccessible::Focus || event->type() == QAccessible::NameChanged)
                Changes().push_back({event->type(), event->object(), event->child()});
        });
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~AnnouncedValues() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }

    std::vector<int> Of(const QObject* object) const {
        std::vector<int> values;
        for (const auto& [source, value] : Seen())
            if (source == object) values.push_back(value);
        return values;
    }
    // What was said since the last call.
    std::vector<QString> TakeSaid() const { return std::exchange(SaidTexts(), {}); }
    // A focus or name change: which, of what, and of which child (-1 for the object itself).
    struct Change {
        QAccessible::Event type;
        const QObject* object;
        int child;
        bool operator==(const Change&) const = default;
    };
    // The focus and name changes since the last call.
    std::vector<Change> TakeChanges() const { return std::exchange(Changes(), {}); }

  private:
    static std::vector<Change>& Changes() {
        static std::vector<Change> changes;
        return changes;
    }
    static std::vector<std::pair<const QObject*, int>>& Seen() {
        static std::vector<std::pair<const QObject*, int>> seen;
        return seen;
    }
    static std::vector<QString>& SaidTexts() {
        static std::vector<QString> said;
        return said;
    }
    QAccessible::UpdateHandler previous_;
};

// A slider, not a progress bar: a screen reader reads a progress bar out every few seconds as a
// bare percentage. Its value is a time, and the ticks announce nothing.
TEST(Accessibility, PositionBarIsASliderWhoseValueIsATimeAndTicksSayNothing) {
    FormRig rig;
    const AnnouncedValues announced;
    QAccessibleInterface* bar = Accessible(rig.form.ProgressBar1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);
    // With no track loaded the range is 0 to 100; loading one replaces the maximum with the
    // track's length in milliseconds.
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), 0);

    rig.form.show();
    rig.AddTrack("/music/one.mp3", 185000);
    rig.form.Button3->click();
    // Drops what pressing Play said, so that the check at the end sees only what the ticks caused.
    announced.TakeSaid();
    rig.Advance(83000);
    // The value does move, although silently: 83000 ms is 83 s, read as 1:23, and 185000 ms is 185
    // s, read as 3:05.
    EXPECT_EQ(value->maximumValue().toInt(), 185000);
    EXPECT_EQ(value->currentValue().toInt(), 83000);
    EXPECT_EQ(bar->text(QAccessible::Value), QStringLiteral("1:23 of 3:05"));
    EXPECT_TRUE(announced.Of(rig.form.ProgressBar1).empty()) << "the ticks announced values";
    EXPECT_TRUE(announced.TakeSaid().empty()) << "the ticks said something";
}

// What plays is said once at each change, wherever the focus is; nothing in between.
TEST(ScreenReader, WhatPlaysIsSaidOnceAtEachChange) {
    FormRig rig;
    const AnnouncedValues announced;
    rig.form.show();
    rig.AddTrack("/music/one.mp3", 3000);
    rig.AddTrack("/music/two.mp3", 2000);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<QString> said;
    };
    const Step steps[] = {
        {"Play", [&] { rig.form.Button3->click(); }, {"one.mp3, playing"}},
        {"ticks", [&] { rig.Advance(2000); }, {}},
        {"Pause", [&] { rig.form.Button4->click(); }, {"one.mp3, paused"}},
        {"resume", [&] { rig.form.Button4->click(); }, {"one.mp3, playing"}},
        {"Next", [&] { rig.form.Button6->click(); }, {"two.mp3, playing"}},
        {"the track's end", [&] { rig.Advance(2100); }, {"one.mp3, playing"}},
        {"Stop", [&] { rig.form.Button5->click(); }, {}},
        {"Enter on a line",
         [&] {
             rig.form.ListBox1->setCurrentRow(1);
             QTest::keyClick(rig.form.ListBox1, Qt::Key_Return);
         },
         {"two.mp3, playing"}},
        // Its line moves up; what plays has not changed: only the removal is confirmed.
        {"Delete on the line above",
         [&] {
             rig.form.ListBox1->setCurrentRow(0);
             QTest::keyClick(rig.form.ListBox1, Qt::Key_Delete);
         },
         {"one.mp3 removed, 1 in the list"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(announced.TakeSaid(), step.said);
    }
}

// Left, Right and Home on the bar say the new place as a time.
TEST(ScreenReader, KeysOnTheBarSayTheNewPlace) {
    FormRig rig;
    const AnnouncedValues announced;
    rig.form.show();
    rig.AddTrack("/music/one.mp3", 185000);
    rig.form.Button3->click();
    rig.Advance(60000);
    announced.TakeSaid();
    const std::pair<Qt::Key, const char*> keys[] = {{Qt::Key_Right, "1:05 of 3:05"},
                                                    {Qt::Key_Left, "1:00 of 3:05"},
                                                    {Qt::Key_Home, "0:00 of 3:05"}};
    for (auto [key, said] : keys) {
        QTest::keyClick(rig.form.ProgressBar1, key);
        EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{QString::fromLatin1(said)});
    }
}

// Hours come before minutes and seconds, each of those below 60 ("1:01:00", never "1:61:00").
struct SpokenTimeCase {
    const char* name;
    int32_t positionMs;
    const char* said;
};
void PrintTo(const SpokenTimeCase& c, std::ostream* out) { *out << c.name; }
class BarTime : public testing::TestWithParam<SpokenTimeCase> {};

TEST_P(BarTime, IsSaidInMinutesAndSecondsAndPastAnHourWithHoursFirst) {
    const SpokenTimeCase& c = GetParam();
    PositionBar bar(nullptr);
    bar.SetMax(c.positionMs);  // at the end of a track of that length
    bar.SetPosition(c.positionMs);
    EXPECT_EQ(Accessible(&bar)->text(QAccessible::Value).toStdString(),
              std::string(c.said) + " of " + c.said);
}

INSTANTIATE_TEST_SUITE_P(
    Times, BarTime,
    testing::Values(SpokenTimeCase{"Start", 0, "0:00"},
                    SpokenTimeCase{"PartOfASecondIsDropped", 59999, "0:59"},
                    SpokenTimeCase{"AMinute", 60000, "1:00"},
                    SpokenTimeCase{"LastSecondOfTheFirstHour", 3599999, "59:59"},
                    SpokenTimeCase{"AnHour", 3600000, "1:00:00"},
                    SpokenTimeCase{"AnHourAndASecond", 3601000, "1:00:01"},
                    SpokenTimeCase{"AnHourAndAMinute", 3660000, "1:01:00"},
                    SpokenTimeCase{"LastSecondOfTheSecondHour", 7199000, "1:59:59"},
                    SpokenTimeCase{"TwoHoursAndAMinute", 7260000, "2:01:00"},
                    SpokenTimeCase{"NineHoursFiftyNine", 35999000, "9:59:59"},
                    SpokenTimeCase{"TenHours", 36000000, "10:00:00"}),
    [](const testing::TestParamInfo<SpokenTimeCase>& info) { return info.param.name; });

// A key on the bar of a long track says the new place past the hour as the bar's text does.
TEST(ScreenReader, KeysOnTheBarOfALongTrackSayTheHour) {
    FormRig rig;
    const AnnouncedValues announced;
    rig.form.show();
    rig.AddTrack("/music/long.mp3", 7260000);
    rig.form.Button3->click();
    rig.Advance(3598000);
    announced.TakeSaid();
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_Right);
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{QStringLiteral("1:00:03 of 2:01:00")});
}

TEST(Accessibility, ListIsAListOfItsFileNames) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 3000);
    rig.AddTrack("/music/the second.wav", 3000);
    QAccessibleInterface* list = Accessible(rig.form.ListBox1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    // An ASSERT, because the loop below asks for exactly two children.
    ASSERT_EQ(list->childCount(), 2);
    const char* names[] = {"one.mp3", "the second.wav"};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), names[i]);
    }
}

struct ControlCase {
    // Used twice: as the object name by which the widget is found in the form, and as the suffix
    // of the test's name. GoogleTest therefore needs it to be unique and made of letters, digits
    // and underscores.
    const char* name;
    QAccessible::Role role;
    const char* caption;
};

class AccessibleControl : public testing::TestWithParam<ControlCase> {};

TEST_P(AccessibleControl, IsReportedWithItsCaption) {
    FormRig rig;
    QAccessibleInterface* control =
        Accessible(rig.form.findChild<QWidget*>(QString::fromLatin1(GetParam().name)));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), GetParam().role);
    EXPECT_EQ(control->text(QAccessible::Name).toStdString(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleControl,
    testing::Values(ControlCase{"Button1", QAccessible::Button, "Dodaj datoteku u plejlistu"},
                    ControlCase{"Button2", QAccessible::Button, "Izadji"},
                    ControlCase{"Button3", QAccessible::Button, "Play"},
                    ControlCase{"Button4", QAccessible::Button, "Pause"},
                    ControlCase{"Button5", QAccessible::Button, "Stop"},
                    ControlCase{"Button6", QAccessible::Button, "Next"},
                    ControlCase{"CheckBox1", QAccessible::CheckBox, "Koristi slucajni izbor"},
                    ControlCase{"CheckBox2", QAccessible::CheckBox, "Ponavljaj"}),
    [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST(Accessibility, PressActionRunsTheButtonsCommand) {
    FormRig rig;
    QAccessibleActionInterface* actions = Accessible(rig.form.Button1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The press may reach the button later, from the event loop, and not within doAction, so the
    // count of opened choosers is awaited instead of being read at once.
    EXPECT_TRUE(WaitFor([&] { return rig.chooser->Opened == 1; })) << "the add command did not run";
}

// A screen reader toggles a check box without clicking it: the options must follow all the same.
TEST(Accessibility, ToggleActionSetsTheOption) {
    FormRig rig;
    for (QCheckBox* box : {rig.form.CheckBox1, rig.form.CheckBox2}) {
        QAccessibleActionInterface* actions = Accessible(box)->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::toggleAction());
    }
    // A toggle switches an option on only if it was off, so this also relies on a new rig starting
    // with both options off.
    EXPECT_TRUE(rig.state.RandomOrder);
    EXPECT_TRUE(rig.state.RepeatTrack);
}

// --- What a screen reader says of the window, the list, the playing track and the bar ---------

TEST(ScreenReader, WindowIsAFrameNamedAfterTheProgramWithAnEmptyTitle) {
    FormRig rig;
    QAccessibleInterface* window = Accessible(&rig.form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    // The name has to be supplied separately from the window title, because the title stays empty.
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("svirac"));
    EXPECT_EQ(rig.form.windowTitle(), QString());
}

TEST(ScreenReader, ListAndBarAreNamed) {
    FormRig rig;
    EXPECT_EQ(Accessible(rig.form.ListBox1)->text(QAccessible::Name), QStringLiteral("Playlist"));
    EXPECT_EQ(Accessible(rig.form.ProgressBar1)->text(QAccessible::Name),
              QStringLiteral("Position"));
}

// Tab from the exit button round to the list, then Down: the first line, not the second.
TEST(ScreenReader, DownAfterTabbingIntoTheListGoesToTheFirstLine) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 3000);
    rig.AddTrack("/music/two.mp3", 3000);
    rig.form.show();
    rig.form.activateWindow();
    // Keyboard focus is given only within the active window, so the focus checks below would fail
    // without this wait.
    ASSERT_TRUE(WaitFor([&] { return rig.form.isActiveWindow(); }));
    rig.form.Button6->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rig.form.Button6, Qt::Key_Tab);  // to the bar
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rig.form.ListBox1);
    // Entering the list must not make a line current. If row 0 were current already, Down would
    // move on to row 1.
    EXPECT_EQ(rig.form.ListBox1->currentRow(), -1);
    QTest::keyClick(rig.form.ListBox1, Qt::Key_Down);
    EXPECT_EQ(rig.form.ListBox1->currentRow(), 0);
}

// The names of the list's lines, as assistive technology reads them.
std::vector<QString> LineNames(TForm1& form) {
    // Reads the names afresh in row order, so a test calls it again after each step to see the
    // change.
    QAccessibleInterface* list = Accessible(form.ListBox1);
    std::vector<QString> names;
    for (int i = 0; i < list->childCount(); ++i)
        names.push_back(list->child(i)->text(QAccessible::Name));
    return names;
}

// The playing line says so, whatever started it; the bar's description names the loaded track.
// The list shows the names alone.
TEST(ScreenReader, PlayingLineSaysItPlaysAndTheBarNamesTheTrack) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 3000);
    rig.AddTrack("/music/two.mp3", 2000);
    QAccessibleInterface* bar = Accessible(rig.form.ProgressBar1);
    using Names = std::vector<QString>;
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ(LineNames(rig.form), (Names{"one.mp3", "two.mp3"}));
    EXPECT_EQ(bar->text(QAccessible::Description), QString());

    struct Step {
        const char* what;
        std::function<void()> act;
        Names lines;
        const char* track;
    };
    // Each step starts from the state the last one left. After Stop no line is marked, yet the bar
    // still names one.mp3, because the description follows the loaded track and not whether it
    // plays.
    const Step steps[] = {
        {"Play", [&] { rig.form.Button3->click(); }, {"one.mp3, playing", "two.mp3"}, "one.mp3"},
        {"Pause", [&] { rig.form.Button4->click(); }, {"one.mp3, paused", "two.mp3"}, "one.mp3"},
        {"Next", [&] { rig.form.Button6->click(); }, {"one.mp3", "two.mp3, playing"}, "two.mp3"},
        {"the track's end", [&] { rig.Advance(2100); }, {"one.mp3, playing", "two.mp3"}, "one.mp3"},
        {"Stop", [&] { rig.form.Button5->click(); }, {"one.mp3", "two.mp3"}, "one.mp3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(LineNames(rig.form), step.lines);
        EXPECT_EQ(bar->text(QAccessible::Description), QString::fromLatin1(step.track));
    }
    // The playing mark belongs to the accessible name only; the text drawn in the list stays the
    // bare file name.
    EXPECT_EQ(rig.form.ListBox1->item(0)->text(), QStringLiteral("one.mp3"));
}

// A line that could not be opened is not said to play.
TEST(ScreenReader, TrackThatFailsToOpenIsNotSaidToPlay) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 3000);
    rig.player->FailOpen("/music/broken.mp3", "Resource not found");
    // The broken file goes in through the add command, with the chooser's answer queued before the
    // button is clicked. It becomes the second line, which Next then tries while one.mp3 plays.
    rig.chooser->Answers.push_back(QStringLiteral("/music/broken.mp3"));
    rig.form.Button1->click();
    rig.form.Button3->click();
    rig.form.Button6->click();
    // The failed open also ends the marking of one.mp3: neither line is said to play, and the bar
    // names no track.
    EXPECT_EQ(LineNames(rig.form), (std::vector<QString>{"one.mp3", "broken.mp3"}));
    EXPECT_EQ(Accessible(rig.form.ProgressBar1)->text(QAccessible::Description), QString());
}

TEST(ScreenReader, BarTakesTheFocusFromTabOnlyAndShowsAMarkWhileItHasIt) {
    FormRig rig;
    rig.form.show();
    rig.form.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return rig.form.isActiveWindow(); }));
    PositionBar* bar = rig.form.ProgressBar1;
    EXPECT_EQ(bar->focusPolicy(), Qt::TabFocus);
    // No track is loaded, so the bar's position stays the same between the pictures and the focus
    // is what can make them differ.
    const QImage unfocused = bar->grab().toImage();
    bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_NE(bar->grab().toImage(), unfocused) << "no focus mark";
    rig.form.Button1->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(bar->grab().toImage(), unfocused) << "the focus mark stayed";
}

// Each way to move on the bar does what a press at that place does: pause (or resume), seek to
// the place, play; the bar shows the place.
struct JumpCase {
    const char* name;
    std::function<void(PositionBar*)> act;
    // The place in milliseconds where the bar must end up, starting from 12000 in a track of
    // 60000.
    int32_t target;
};

class BarJump : public testing::TestWithParam<JumpCase> {};

TEST_P(BarJump, DoesWhatAPressThereDoes) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 60000);
    rig.form.Button3->click();
    rig.Advance(12000);
    // Throws away the commands of the set-up, so that the comparison below sees only those of the
    // jump.
    rig.TakeCommands();
    GetParam().act(rig.form.ProgressBar1);
    FormRig::RunEvents();
    // The order is part of the check: the player is paused before it seeks and plays again only
    // from the new place.
    EXPECT_EQ(rig.TakeCommands(),
              (std::vector<std::string>{"Pause", "SetPosition " + std::to_string(GetParam().target),
                                        "Play"}));
    EXPECT_EQ(rig.form.ProgressBar1->Position(), GetParam().target);
    EXPECT_TRUE(rig.timer->Enabled());
}

// The key is sent straight to the bar, so the form needs neither to be shown nor to have the
// focus.
void Key(PositionBar* bar, Qt::Key key) { QTest::keyClick(bar, key); }
QAccessibleValueInterface* Value(PositionBar* bar) { return Accessible(bar)->valueInterface(); }

// From 12000, Right gives 12000 + 5000 = 17000 and Left gives 7000. A value of 99000 is beyond the
// track's length and is held at 60000.
INSTANTIATE_TEST_SUITE_P(
    Ways, BarJump,
    testing::Values(JumpCase{"Right", [](PositionBar* bar) { Key(bar, Qt::Key_Right); }, 17000},
                    JumpCase{"Left", [](PositionBar* bar) { Key(bar, Qt::Key_Left); }, 7000},
                    JumpCase{"Home", [](PositionBar* bar) { Key(bar, Qt::Key_Home); }, 0},
                    JumpCase{"SetValue",
                             [](PositionBar* bar) { Value(bar)->setCurrentValue(45000); }, 45000},
                    JumpCase{"SetValueBeyondTheEnd",
                             [](PositionBar* bar) { Value(bar)->setCurrentValue(99000); }, 60000},
                    // What Increase and Decrease do: the current value a step on or back.
                    JumpCase{"Increase",
                             [](PositionBar* bar) {
                                 // Reads the current 12000 and adds the bar's own step, so
                                 // reaching 17000 also shows that the reported step is the 5000 ms
                                 // the arrow keys use.
                                 QAccessibleValueInterface* value = Value(bar);
                                 value->setCurrentValue(value->currentValue().toInt() +
                                                        value->minimumStepSize().toInt());
                             },
                             17000}),
    [](const testing::TestParamInfo<JumpCase>& info) { return info.param.name; });

TEST(ScreenReader, LeftNearTheStartGoesToTheStart) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 60000);
    rig.form.Button3->click();
    rig.Advance(3000);
    // A full step back would be 3000 - 5000 = -2000, so the place is held at 0.
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_Left);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 0);
}

// Before any track is loaded a key on the bar fails as a press does, the key to the end too.
TEST(ScreenReader, KeyOnTheBarBeforeAnyTrackShowsTheError) {
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_End}) {
        FormRig rig;
        rig.AddTrack("/music/one.mp3", 60000);
        QTest::keyClick(rig.form.ProgressBar1, key);
        ASSERT_EQ(rig.errors->Shown.size(), 1u) << key;
        EXPECT_EQ(rig.errors->Shown[0], QStringLiteral("No MCI device open"));
        EXPECT_EQ(rig.state.CurrentIndex, -1);
    }
}

// --- The bar's keys at its end --------------------------------------------------------------

void AddThree(FormRig& rig) {
    for (const char* path : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) rig.AddTrack(path, 20000);
}

void PlayFor(FormRig& rig, int32_t ms) {
    rig.form.Button3->click();
    rig.Advance(ms);
}

struct EndKeyCase {
    const char* name;
    Qt::Key key;
    // What comes before the key, once a.mp3, b.mp3 and c.mp3 (20 s each) are in the list.
    std::function<void(FormRig&)> before;
    const char* next;  // what plays after the key
};

class BarKeyAtTheEnd : public testing::TestWithParam<EndKeyCase> {};

// End, and Right within a step of the end, end the track there as when it plays out: Next's rules
// choose what plays (repeat plays it again, the last line wraps), and the same twin window that
// gets Next instead gives the player the same commands. Regression: Right in the last 5 s jumped
// to the length, and Play from there started the same track again; End did nothing.
TEST_P(BarKeyAtTheEnd, EndsTheTrackAndNextsRulesChooseWhatPlays) {
    const EndKeyCase& c = GetParam();
    FormRig keyed, nexted;
    for (FormRig* rig : {&keyed, &nexted}) {
        AddThree(*rig);
        c.before(*rig);
        rig->TakeCommands();
    }
    QTest::keyClick(keyed.form.ProgressBar1, c.key);
    nexted.form.Button6->click();
    EXPECT_EQ(keyed.TakeCommands(), nexted.TakeCommands());
    EXPECT_EQ(keyed.state.CurrentIndex, nexted.state.CurrentIndex);
    EXPECT_EQ(keyed.player->FileName, c.next);
    EXPECT_EQ(keyed.player->GetMode(), PlayerMode::Playing);
    EXPECT_EQ(keyed.player->GetPosition(), 0);
    EXPECT_TRUE(keyed.timer->Enabled());
    keyed.Advance(3000);
    EXPECT_EQ(keyed.player->FileName, c.next);
    EXPECT_EQ(keyed.form.ProgressBar1->Position(), 3000);
    EXPECT_TRUE(keyed.errors->Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BarKeyAtTheEnd,
    testing::Values(EndKeyCase{"End", Qt::Key_End, [](FormRig& r) { PlayFor(r, 4000); },
                               "/m/b.mp3"},
                    EndKeyCase{"RightInTheLastFiveSeconds", Qt::Key_Right,
                               [](FormRig& r) { PlayFor(r, 16000); }, "/m/b.mp3"},
                    EndKeyCase{"RightFiveSecondsBefore", Qt::Key_Right,
                               [](FormRig& r) { PlayFor(r, 15000); }, "/m/b.mp3"},
                    EndKeyCase{"EndWithRepeat", Qt::Key_End,
                               [](FormRig& r) {
                                   r.form.CheckBox2->click();
                                   PlayFor(r, 4000);
                               },
                               "/m/a.mp3"},
                    EndKeyCase{"RightOnTheLastLine", Qt::Key_Right,
                               [](FormRig& r) {
                                   r.form.Button3->click();
                                   r.form.Button6->click();
                                   r.form.Button6->click();
                                   r.Advance(17000);
                               },
                               "/m/a.mp3"},
                    EndKeyCase{"EndWhilePaused", Qt::Key_End,
                               [](FormRig& r) {
                                   PlayFor(r, 4000);
                                   r.form.Button4->click();
                               },
                               "/m/b.mp3"},
                    EndKeyCase{"RightAfterStop", Qt::Key_Right,
                               [](FormRig& r) {
                                   PlayFor(r, 16000);
                                   r.form.Button5->click();
                               },
                               "/m/b.mp3"}),
    [](const testing::TestParamInfo<EndKeyCase>& info) { return info.param.name; });

// One step short of the end, Right is a jump as before.
TEST(ScreenReader, RightMoreThanAStepBeforeTheEndJumps) {
    FormRig rig;
    AddThree(rig);
    PlayFor(rig, 14000);
    rig.TakeCommands();
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_Right);
    EXPECT_EQ(rig.TakeCommands(), (std::vector<std::string>{"Pause", "SetPosition 19000", "Play"}));
    EXPECT_EQ(rig.player->FileName, "/m/a.mp3");
}

// The end is said as what then plays; the same track from its start again, as its new place.
TEST(ScreenReader, KeysAtTheBarsEndSayWhatPlaysNext) {
    FormRig rig;
    const AnnouncedValues announced;
    rig.form.show();
    AddThree(rig);
    PlayFor(rig, 4000);
    announced.TakeSaid();
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_End);
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{"b.mp3, playing"});
    rig.form.CheckBox2->click();
    rig.Advance(2000);
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_Right);
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{"0:07 of 0:20"});
    QTest::keyClick(rig.form.ProgressBar1, Qt::Key_End);
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{"0:00 of 0:20"});
    EXPECT_EQ(rig.player->FileName, "/m/b.mp3");
}

// --- The list's menu from the keyboard --------------------------------------------------------

void Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window.isActiveWindow(); })) << "the window is not active";
}

using Change = AnnouncedValues::Change;

void PrintTo(const Change& c, std::ostream* out) {
    *out << (c.type == QAccessible::Focus ? "focus of " : "name of ")
         << c.object->objectName().toStdString() << (c.child >= 0 ? " child " : "")
         << (c.child >= 0 ? std::to_string(c.child) : "");
}

// Opens the list's menu with `open` and, from within the menu's own loop once it shows, hands it
// to `act`; closes it when `act` left it open.
void OnMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& act) {
    QTimer poll;
    poll.setInterval(10);
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || acted) return;
        acted = true;
        act(menu);
        if (menu->isVisible()) menu->close();
    });
    poll.start();
    open();
    EXPECT_TRUE(acted) << "the menu did not open";
}

struct MenuKeyCase {
    const char* name;
    std::function<void(QListWidget*)> press;
};

class ListMenuByKey : public testing::TestWithParam<MenuKeyCase> {};

// From the keyboard the menu opens with "Pusti" active: a screen reader says it as the focus
// comes to it, and one Enter plays the line. Regression: no item was active, Orca said nothing
// and the first Enter only made "Pusti" active.
TEST_P(ListMenuByKey, OpensWithItsFirstItemActiveAndOneEnterRunsIt) {
    FormRig rig;
    const AnnouncedValues announced;
    Activate(rig.form);
    for (const char* path : {"/m/a.mp3", "/m/b.wav", "/m/c.mp3"}) rig.AddTrack(path, 1000);
    rig.form.ListBox1->setFocus(Qt::TabFocusReason);
    rig.form.ListBox1->setCurrentRow(1);
    FormRig::RunEvents();
    announced.TakeChanges();
    QString active;
    std::vector<Change> focus;
    OnMenu([&] { GetParam().press(rig.form.ListBox1); },
           [&](QMenu* menu) {
               active = menu->activeAction() ? menu->activeAction()->text() : QString();
               for (const Change& c : announced.TakeChanges())
                   if (c.type == QAccessible::Focus && c.object == menu) focus.push_back(c);
               QTest::keyClick(menu, Qt::Key_Return);
           });
    EXPECT_EQ(active, QStringLiteral("Pusti"));
    ASSERT_FALSE(focus.empty()) << "the active item was not given the focus";
    EXPECT_EQ(focus.back().child, 0);
    EXPECT_EQ(rig.player->FileName, "/m/b.wav");
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ListMenuByKey,
    testing::Values(MenuKeyCase{"MenuKey",
                                [](QListWidget* list) {
                                    // What the platform makes of the Menu key.
                                    const QPoint at = list->rect().center();
                                    QContextMenuEvent request(QContextMenuEvent::Keyboard, at,
                                                              list->mapToGlobal(at));
                                    QApplication::sendEvent(list, &request);
                                }},
                    MenuKeyCase{"ShiftF10",
                                [](QListWidget* list) {
                                    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
                                }}),
    [](const testing::TestParamInfo<MenuKeyCase>& info) { return info.param.name; });

// With no current line only "Ukloni sve" could be chosen: nothing is made active, so that a lone
// Enter does not empty the list.
TEST(ScreenReader, MenuByKeyWithNoCurrentLineLeavesRemoveAllInactive) {
    FormRig rig;
    Activate(rig.form);
    for (const char* path : {"/m/a.mp3", "/m/b.wav"}) rig.AddTrack(path, 1000);
    rig.form.ListBox1->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(rig.form.ListBox1->currentRow(), -1);
    QAction* active = nullptr;
    OnMenu([&] { QTest::keyClick(rig.form.ListBox1, Qt::Key_F10, Qt::ShiftModifier); },
           [&](QMenu* menu) {
               QTest::qWait(50);  // past the moment an item would have been made active
               active = menu->activeAction();
               QTest::keyClick(menu, Qt::Key_Return);
           });
    EXPECT_EQ(active, nullptr);
    EXPECT_EQ(rig.state.TrackCount, 2);
}

// --- The bar's time as the focus comes to it --------------------------------------------------

// The focus changes, and the name changes of `object`, in their order.
std::vector<Change> FocusAndNamesOf(const AnnouncedValues& announced, const QObject* object) {
    std::vector<Change> kept;
    for (const Change& c : announced.TakeChanges())
        if (c.type == QAccessible::Focus || c.object == object) kept.push_back(c);
    return kept;
}

// A screen reader reads the slider's value as a bare number: Tab to the bar brings the time with
// its name, changed just before the focus comes. While the focus stays, neither the ticks nor the
// keys change the name (the keys' new place is said); once the focus is elsewhere the name is the
// bar's own again, changed after the focus moved, so that nothing of it is read out.
// Regression: Orca said "Position slider 12007".
TEST(ScreenReader, TabToTheBarGivesItsNameTheTimeForAsLongAsItHasTheFocus) {
    FormRig rig;
    const AnnouncedValues announced;
    Activate(rig.form);
    rig.AddTrack("/music/one.mp3", 60000);
    PlayFor(rig, 12000);
    PositionBar* bar = rig.form.ProgressBar1;
    QAccessibleInterface* accessible = Accessible(bar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Position"));
    rig.form.Button6->setFocus(Qt::TabFocusReason);
    FormRig::RunEvents();
    announced.TakeChanges();

    QTest::keyClick(rig.form.Button6, Qt::Key_Tab);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Position, 0:12 of 1:00"));
    EXPECT_EQ(
        FocusAndNamesOf(announced, bar),
        (std::vector<Change>{{QAccessible::NameChanged, bar, -1}, {QAccessible::Focus, bar, -1}}));

    rig.Advance(3000);
    announced.TakeSaid();
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{"0:20 of 1:00"});
    FormRig::RunEvents();
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Position, 0:12 of 1:00"));
    EXPECT_TRUE(FocusAndNamesOf(announced, bar).empty()) << "the name changed under the focus";

    QTest::keyClick(bar, Qt::Key_Tab);  // round to the list
    ASSERT_TRUE(rig.form.ListBox1->hasFocus());
    FormRig::RunEvents();
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Position"));
    EXPECT_EQ(FocusAndNamesOf(announced, bar),
              (std::vector<Change>{{QAccessible::Focus, rig.form.ListBox1, -1},
                                   {QAccessible::NameChanged, bar, -1}}));

    rig.Advance(2000);
    QTest::keyClick(rig.form.ListBox1, Qt::Key_Backtab);
    ASSERT_TRUE(bar->hasFocus());
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Position, 0:22 of 1:00"));
}

// A sighted user sees the time in the bar's tooltip, kept up to date while it shows.
TEST(PositionBarToolTip, ShowsTheTimeAndFollowsTheTicks) {
    FormRig rig;
    Activate(rig.form);
    rig.AddTrack("/music/one.mp3", 20000);
    PlayFor(rig, 12000);
    PositionBar* bar = rig.form.ProgressBar1;
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 4), bar->mapToGlobal(QPoint(20, 4)));
    QApplication::sendEvent(bar, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0:12 of 0:20"));
    rig.Advance(2000);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0:14 of 0:20"));
    QToolTip::hideText();
}

// --- What an add or a removal did -------------------------------------------------------------

// Said once the action is done, in one announcement with what then plays; never by a tick.
TEST(ScreenReader, AddsAndRemovalsAreSaidOnceWhenDone) {
    FormRig rig;
    const AnnouncedValues announced;
    Activate(rig.form);
    for (const char* path : {"/m/c.mp3", "/m/d.mp3", "/m/e.mp3", "/m/f.mp3"})
        rig.player->AddTrack(path, 5000);
    const auto outside = [&](std::vector<std::string> paths) {
        rig.form.OpenFiles({std::move(paths), {}});
        FormRig::RunEvents();
    };
    const auto remove = [&](int row) {
        rig.form.ListBox1->setCurrentRow(row);
        QTest::keyClick(rig.form.ListBox1, Qt::Key_Delete);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<QString> said;
    };
    const Step steps[] = {
        {"an add", [&] { rig.AddTrack("/m/jutro.mp3", 5000); }, {"jutro.mp3 added, 1 in the list"}},
        {"another add", [&] { rig.AddTrack("/m/b.wav", 5000); }, {"b.wav added, 2 in the list"}},
        {"a cancelled add", [&] { rig.form.Button1->click(); }, {}},
        {"files from outside while nothing plays",
         [&] {
             outside({"/m/c.mp3", "/m/d.mp3", "/m/e.mp3"});
         },
         {"3 files added, 5 in the list. c.mp3, playing"}},
        {"ticks", [&] { rig.Advance(3000); }, {}},
        {"a file from outside while a track plays",
         [&] { outside({"/m/f.mp3"}); },
         {"f.mp3 added, 6 in the list"}},
        {"Delete on another line", [&] { remove(0); }, {"jutro.mp3 removed, 5 in the list"}},
        {"Delete on the playing line",
         [&] { remove(1); },
         {"c.mp3 removed, playback stopped, 4 in the list"}},
        {"ticks with nothing playing", [&] { rig.Advance(3000); }, {}},
        {"Play", [&] { rig.form.Button3->click(); }, {"b.wav, playing"}},
        {"Pause", [&] { rig.form.Button4->click(); }, {"b.wav, paused"}},
        {"Delete on the paused line",
         [&] { remove(0); },
         {"b.wav removed, playback stopped, 3 in the list"}},
        {"Play again", [&] { rig.form.Button3->click(); }, {"d.mp3, playing"}},
        {"Ukloni sve",
         [&] { rig.form.RunEvent(&TForm1::RemoveAllClick); },
         {"All removed, playback stopped, the list is empty"}},
        {"an add to the empty list",
         [&] { rig.AddTrack("/m/jutro.mp3", 5000); },
         {"jutro.mp3 added, 1 in the list"}},
        {"Delete on the last line", [&] { remove(0); }, {"jutro.mp3 removed, the list is empty"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(announced.TakeSaid(), step.said);
    }
}

// An add that ends while the window is not active (the file dialog has closed, the window
// manager has not yet given the window back) is said once the window is active again, after what
// the screen reader says of it, which would cut the add's text off; something said meanwhile
// takes its place.
TEST(ScreenReader, AnAddDoneWhileTheWindowIsInactiveIsSaidOnceItIsActiveAgain) {
    FormRig rig;
    const AnnouncedValues announced;
    rig.form.show();
    QWidget other;
    Activate(other);
    rig.AddTrack("/m/jutro.mp3", 5000);
    // The text waits for an event, which comes within a turn of the event loop; 200 ms are many.
    fixtures::PumpEventsFor(200);
    EXPECT_TRUE(announced.TakeSaid().empty()) << "said while the window was not active";
    Activate(rig.form);
    std::vector<QString> said;
    const auto take = [&] {
        for (const QString& text : announced.TakeSaid()) said.push_back(text);
        return !said.empty();
    };
    EXPECT_TRUE(WaitFor(take)) << "nothing said once the window was active";
    fixtures::PumpEventsFor(200);
    take();
    EXPECT_EQ(said, std::vector<QString>{"jutro.mp3 added, 1 in the list"});

    Activate(other);
    rig.AddTrack("/m/b.wav", 5000);
    rig.form.Button3->click();
    EXPECT_EQ(announced.TakeSaid(), std::vector<QString>{"jutro.mp3, playing"});
    Activate(rig.form);
    fixtures::PumpEventsFor(200);
    EXPECT_TRUE(announced.TakeSaid().empty()) << "the add was said after what came later";
}

}  // namespace
