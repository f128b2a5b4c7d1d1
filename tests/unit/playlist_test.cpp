/*
 * Tests a playlist window by clicking its widgets and pressing keys, then comparing the outcome in
 * three places: the playlist state, the lines shown in the list box, and what the player and the
 * error display recorded. Chooser answers and random draws are queued before the click that uses
 * them up, so a scripted result depends on that order. Time moves when a test calls Advance, which
 * is how a track reaches its end. The name, shuffle and generator tests need no window and call
 * their function or object directly. The list tests at the end share a rig with three one-second
 * tracks.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <set>

#include "FormRig.h"
#include "playlist/FileNamePart.h"
#include "playlist/ShuffleOrder.h"

namespace {

std::vector<QString> ListLines(const TForm1& form) {
    std::vector<QString> lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines.push_back(form.ListBox1->item(i)->text());
    return lines;
}

// True needs the four buttons enabled together, so a false result means at least one is disabled,
// not that they are all disabled.
bool TransportEnabled(const TForm1& form) {
    return form.Button3->isEnabled() && form.Button4->isEnabled() && form.Button5->isEnabled() &&
           form.Button6->isEnabled();
}

TEST(FileNamePart, IsTheTextAfterTheLastSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Music/song.mp3", "song.mp3"},
        {"song.mp3", "song.mp3"},
        {"/dir/", ""},
        {"/a b/c:d.wav", "c:d.wav"},
    };
    // The result is converted to std::string so that the comparison with the const char* looks at
    // the characters. Text without a slash comes back whole, a trailing slash gives an empty name,
    // and a colon is ordinary text.
    for (auto [path, name] : cases) EXPECT_EQ(FileNamePart(path).toStdString(), name) << path;
}

TEST(AddCommand, StoresThePathListsTheNameAndEnablesTransport) {
    FormRig rig;
    rig.chooser->Answers = {"/music/first song.mp3", "/music/b/second.wav",
                            "/music/first song.mp3"};
    // One answer is used per click, in queue order, so the third click adds the first path again.
    for (int i = 0; i < 3; ++i) rig.form.Button1->click();

    EXPECT_EQ(rig.state.TrackCount, 3);
    EXPECT_EQ(rig.state.TrackPaths[0], "/music/first song.mp3");
    EXPECT_EQ(rig.state.TrackPaths[1], "/music/b/second.wav");
    EXPECT_EQ(rig.state.TrackPaths[2], "/music/first song.mp3");  // a duplicate is a new entry
    EXPECT_EQ(ListLines(rig.form),
              (std::vector<QString>{"first song.mp3", "second.wav", "first song.mp3"}));
    EXPECT_TRUE(TransportEnabled(rig.form));
    EXPECT_EQ(rig.state.CurrentIndex, -1);
    EXPECT_TRUE(rig.player->Commands.empty());  // adding starts nothing
}

TEST(AddCommand, CancelChangesNothing) {
    FormRig rig;
    rig.form.Button1->click();  // no answer queued: the user cancels
    EXPECT_EQ(rig.chooser->Opened, 1);
    EXPECT_EQ(rig.state.TrackCount, 0);
    EXPECT_TRUE(rig.state.TrackPaths[0].empty());
    EXPECT_EQ(rig.form.ListBox1->count(), 0);
    EXPECT_FALSE(TransportEnabled(rig.form));
}

TEST(AddCommand, RefusesTheHundredAndFirstFileWithoutAskingAndKeepsTheHundred) {
    FormRig rig;
    for (int i = 0; i < PlaylistCapacity; ++i)
        rig.AddTrack("/m/" + std::to_string(i) + ".mp3", 500);
    // Fatal on purpose: the refusal below means something only if the playlist is exactly full and
    // got there without an error.
    ASSERT_EQ(rig.state.TrackCount, 100);
    ASSERT_TRUE(rig.errors->Shown.empty());

    // This answer must stay unused. The chooser has been opened 100 times by now, and a 101st
    // opening would show up in the count below.
    rig.chooser->Answers.push_back("/m/extra.mp3");
    rig.form.Button1->click();

    EXPECT_EQ(rig.chooser->Opened, 100) << "the dialog opened for a full playlist";
    EXPECT_EQ(rig.state.TrackCount, 100);
    EXPECT_EQ(rig.form.ListBox1->count(), 100);
    // Compares the stored paths one by one, because a refused file that overwrote an entry would
    // leave both counts at 100.
    for (int i = 0; i < PlaylistCapacity; ++i)
        EXPECT_EQ(rig.state.TrackPaths[i], "/m/" + std::to_string(i) + ".mp3");
    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"The playlist is full: it holds at most 100 files"});
    // The last entry plays, and after it the first.
    rig.state.CurrentIndex = PlaylistCapacity - 2;
    // From index 98, Next moves to 99, the last valid entry; the second Next has no entry 100 to
    // go to and wraps to 0.
    rig.form.Button6->click();
    EXPECT_EQ(rig.player->FileName, "/m/99.mp3");
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    rig.form.Button6->click();
    EXPECT_EQ(rig.player->FileName, "/m/0.mp3");
}

// Writes the orders out by hand from scripted draws: each draw picks among the entries left.
TEST(AddCommand, RebuildsTheRandomOrderOnlyWhileTheOptionIsOn) {
    FormRig rig;
    const auto order = [&rig](int count) {
        return std::vector<int32_t>(rig.state.PlayOrder.begin(),
                                    rig.state.PlayOrder.begin() + count);
    };
    for (const char* path : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) rig.AddTrack(path, 500);
    EXPECT_EQ(order(3), (std::vector<int32_t>{0, 0, 0}));  // option off: never built
    EXPECT_TRUE(rig.generator.Bounds.empty());

    // Must be queued before the click, since switching the option on shuffles at once. From 0, 1,
    // 2 the draw 2 takes entry 2, then 0 takes entry 0 from 0, 1, and the last draw takes the 1
    // that remains.
    rig.generator.Draws = {2, 0, 0};
    rig.form.CheckBox1->click();
    EXPECT_EQ(order(3), (std::vector<int32_t>{2, 0, 1}));

    // Draw 3 takes entry 3 and leaves 0, 1, 2; draw 1 takes 1 and leaves 0, 2; draw 1 takes 2;
    // draw 0 takes the remaining 0.
    rig.generator.Draws = {3, 1, 1, 0};
    rig.AddTrack("/m/d.mp3", 500);  // rebuilt over all four entries
    EXPECT_EQ(order(4), (std::vector<int32_t>{3, 1, 2, 0}));
    // The bounds add up over both shuffles: 3, 2, 1 from switching the option on, then 4, 3, 2, 1
    // from the add. A second rebuild during either step would lengthen the list.
    EXPECT_EQ(rig.generator.Bounds, (std::vector<int32_t>{3, 2, 1, 4, 3, 2, 1}));

    rig.form.CheckBox1->click();
    rig.AddTrack("/m/e.mp3", 500);  // option off again: kept as it was
    // The trailing 0 is the untouched initial value of the fifth place, not a drawn entry.
    EXPECT_EQ(order(5), (std::vector<int32_t>{3, 1, 2, 0, 0}));
    EXPECT_EQ(rig.generator.Bounds.size(), 7u);
}

TEST(Options, FollowTheirCheckBoxes) {
    FormRig rig;
    rig.form.CheckBox2->click();
    EXPECT_TRUE(rig.state.RepeatTrack);
    rig.form.CheckBox2->click();
    EXPECT_FALSE(rig.state.RepeatTrack);

    rig.state.PlayOrder[0] = 42;  // with an empty playlist switching random on draws nothing
    rig.form.CheckBox1->click();
    EXPECT_TRUE(rig.state.RandomOrder);
    EXPECT_EQ(rig.state.PlayOrder[0], 42);
    rig.form.CheckBox1->click();
    EXPECT_FALSE(rig.state.RandomOrder);
    EXPECT_EQ(rig.state.CurrentIndex, -1);
}

TEST(Options, SwitchingRandomOffKeepsTheOrder) {
    FormRig rig;
    rig.chooser->Answers = {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3", "/m/d.mp3"};
    for (int i = 0; i < 4; ++i) rig.form.Button1->click();
    rig.form.CheckBox1->click();
    // A copy, so the comparison after the second click is against the order as it was while the
    // option was on.
    const auto built = rig.state.PlayOrder;
    rig.form.CheckBox1->click();
    EXPECT_FALSE(rig.state.RandomOrder);
    EXPECT_EQ(rig.state.PlayOrder, built);
}

// One shuffle with scripted draws. A playlist of n entries takes n draws with bounds n down to 1,
// so the last draw is made even though one entry is left. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct ShuffleCase {
    const char* name;
    int32_t trackCount;
    std::deque<int32_t> draws;
    std::vector<int32_t> expectedOrder;
    std::vector<int32_t> expectedBounds;
};

class ShuffleOrderTest : public ::testing::TestWithParam<ShuffleCase> {};

// Each draw picks a place among the entries still left; later entries close the gap.
TEST_P(ShuffleOrderTest, TakesEachDrawFromTheRemainingEntries) {
    const ShuffleCase& c = GetParam();
    PlaylistState state;
    // 77 lies outside the index range of these small cases, so a place that still holds it was not
    // written. With an empty playlist the check on place 0 shows that nothing was written at all.
    state.PlayOrder.fill(77);
    state.TrackCount = c.trackCount;
    state.CurrentIndex = 1;
    ScriptedGenerator generator;
    generator.Draws = c.draws;
    ShuffleOrder(state, generator);

    EXPECT_EQ(std::vector<int32_t>(state.PlayOrder.begin(), state.PlayOrder.begin() + c.trackCount),
              c.expectedOrder);
    EXPECT_EQ(generator.Bounds, c.expectedBounds);
    EXPECT_EQ(state.PlayOrder[c.trackCount], 77);  // entries past the playlist are untouched
    EXPECT_EQ(state.CurrentIndex, 1);
}

// In middleRemoved, draw 2 takes entry 2 and leaves 0, 1, 3, 4; draw 2 now means entry 3 and
// leaves 0, 1, 4; draw 0 takes 0; draw 1 takes 4 out of 1, 4; and 1 comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShuffleOrderTest,
    ::testing::Values(ShuffleCase{"empty", 0, {}, {}, {}}, ShuffleCase{"single", 1, {0}, {0}, {1}},
                      ShuffleCase{"firstEachTime", 4, {0, 0, 0, 0}, {0, 1, 2, 3}, {4, 3, 2, 1}},
                      ShuffleCase{"lastEachTime", 4, {3, 2, 1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1}},
                      ShuffleCase{
                          "middleRemoved", 5, {2, 2, 0, 1, 0}, {2, 3, 0, 4, 1}, {5, 4, 3, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Over many shuffles every entry lands at every place about equally often; a biased or
// off-by-one shuffle (one that never moves the last entry, say) fails the chi-square bound.
TEST(ShuffleOrderDistribution, EveryEntryReachesEveryPlaceUniformly) {
    constexpr int n = 6;
    constexpr int runs = 60000;
    PlaylistState state;
    state.TrackCount = n;
    RandomGenerator generator;
    // The fixed seed makes the statistic the same on each run, so the test cannot fail now and
    // then by chance.
    generator.Seed(12345);
    // Indexed by place, then by entry. Each shuffle puts one entry in each place, so rows and
    // columns add up to 60000, which leaves 5 * 5 = 25 cells free to vary.
    int counts[n][n] = {};
    for (int run = 0; run < runs; ++run) {
        ShuffleOrder(state, generator);
        for (int place = 0; place < n; ++place) ++counts[place][state.PlayOrder[place]];
    }
    const double expected = static_cast<double>(runs) / n;
    double chiSquare = 0;
    for (auto& row : counts) {
        for (int count : row) {
            ASSERT_GT(count, 0);
            // With 10000 expected per cell, a count of 10100 adds 100 * 100 / 10000 = 1 to the
            // sum.
            chiSquare += (count - expected) * (count - expected) / expected;
        }
    }
    // 25 degrees of freedom: the 99.9th percentile is about 52.6.
    EXPECT_LT(chiSquare, 52.6);
}

TEST(RandomGeneratorDraw, StaysWithinItsBoundAndRepeatsFromTheSameSeed) {
    RandomGenerator a, b;
    a.Seed(99);
    b.Seed(99);
    // Covers both ends of the range: a bound of 1 leaves 0 as the sole legal value, and 2147483647
    // is the largest int32_t.
    for (int m : {1, 2, 3, 7, 100, 2147483647}) {
        for (int i = 0; i < 200; ++i) {
            const int32_t value = a.Draw(m);
            ASSERT_GE(value, 0);
            ASSERT_LT(value, m);
            // The two generators must be drawn from in step, once each per round with the same
            // bound; an extra draw from either would shift its sequence and break the match.
            ASSERT_EQ(value, b.Draw(m));
        }
    }
}

}  // namespace

// --- the list's own commands: Enter, a double-click, Delete, its menu -----------------------

namespace list {

// A window with a.mp3, b.wav and c.mp3 (1 s each) added.
struct ListRig : FormRig {
    ListRig() {
        for (const char* path : {"/m/a.mp3", "/m/b.wav", "/m/c.mp3"}) AddTrack(path, 1000);
    }
    // Makes the row current first, because Enter acts on the current line. The mouse way takes its
    // position from the line's on-screen rectangle, so the form should be shown beforehand; a
    // single click precedes the double-click, as with a real mouse.
    void Activate(int row, bool byMouse) {
        form.ListBox1->setCurrentRow(row);
        if (byMouse) {
            const QRect line = form.ListBox1->visualItemRect(form.ListBox1->item(row));
            QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, line.center());
            QTest::mouseDClick(form.ListBox1->viewport(), Qt::LeftButton, {}, line.center());
        } else {
            QTest::keyClick(form.ListBox1, Qt::Key_Return);
        }
    }
    void Delete(int row) {
        form.ListBox1->setCurrentRow(row);
        QTest::keyClick(form.ListBox1, Qt::Key_Delete);
    }
    // The line drawn in bold, -1 for none.
    int BoldLine() const {
        // Scans on after a hit so that a second bold line is reported. The check is not fatal, and
        // the last bold row is returned in that case.
        int bold = -1;
        for (int row = 0; row < form.ListBox1->count(); ++row) {
            if (form.ListBox1->item(row)->font().bold()) {
                EXPECT_EQ(bold, -1) << "two lines in bold";
                bold = row;
            }
        }
        return bold;
    }
};

struct ActivationCase {
    const char* name;
    bool byMouse;
    bool random;
    bool repeat;
};
// GoogleTest finds this by the argument's namespace and prints the case name in failure messages
// instead of the struct's bytes, so it has to stay in the same namespace as the struct.
void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }
class LineActivation : public ::testing::TestWithParam<ActivationCase> {};

// The activated line's track plays, as if Next had chosen it; after it the options go on as
// after any track.
TEST_P(LineActivation, PlaysThatLineAndTheOptionsKeepTheirMeaning) {
    const ActivationCase& c = GetParam();
    ListRig rig;
    rig.form.show();
    // Has to precede the check box, which draws when it is switched on. In the cases without
    // random order these draws are not needed.
    rig.generator.Draws = {2, 0, 0};  // random order: c, a, b
    rig.form.CheckBox1->setChecked(c.random);
    rig.form.CheckBox2->setChecked(c.repeat);
    rig.form.Button3->click();  // something plays already
    rig.TakeCommands();
    rig.Activate(1, c.byMouse);
    EXPECT_EQ(rig.player->FileName, "/m/b.wav");
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_EQ(rig.BoldLine(), 1);
    // One second is the whole length of b. In list order c follows it, and with repeat on b is
    // loaded again.
    rig.Advance(1000);
    // In the random order c, a, b the line was the last: the order starts over.
    EXPECT_EQ(rig.player->FileName, c.repeat ? "/m/b.wav" : "/m/c.mp3");
}

INSTANTIATE_TEST_SUITE_P(Ways, LineActivation,
                         ::testing::Values(ActivationCase{"Enter", false, false, false},
                                           ActivationCase{"DoubleClick", true, false, false},
                                           ActivationCase{"EnterRepeat", false, false, true},
                                           ActivationCase{"EnterRandom", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListLines, TheLoadedLineIsBoldThroughPauseAndStopAndMovesWithNextAndTheEnd) {
    ListRig rig;
    EXPECT_EQ(rig.BoldLine(), -1);
    rig.form.Button3->click();
    EXPECT_EQ(rig.BoldLine(), 0);
    rig.form.Button4->click();  // paused
    EXPECT_EQ(rig.BoldLine(), 0);
    rig.form.Button5->click();  // stopped: still the track Play plays
    EXPECT_EQ(rig.BoldLine(), 0);
    rig.form.Button6->click();
    EXPECT_EQ(rig.BoldLine(), 1);
    rig.Advance(1000);
    EXPECT_EQ(rig.BoldLine(), 2);
    EXPECT_EQ(rig.form.ListBox1->currentRow(), -1);  // the list's own selection is untouched
}

TEST(ListLines, DeletingThePlayingLineStopsItAndTheRestKeepsItsOrder) {
    ListRig rig;
    rig.form.Button3->click();
    rig.form.Button6->click();  // b plays
    // Discards the commands from Play and Next, so that the exact list below holds just what the
    // deletion caused.
    rig.TakeCommands();
    rig.Delete(1);
    EXPECT_EQ(rig.TakeCommands(), (std::vector<std::string>{"Stop", "SetPosition 0", "Close"}));
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::NotReady);
    EXPECT_EQ(ListLines(rig.form), (std::vector<QString>{"a.mp3", "c.mp3"}));
    EXPECT_EQ(rig.state.TrackCount, 2);
    EXPECT_EQ(rig.state.TrackPaths[1], "/m/c.mp3");
    EXPECT_EQ(rig.BoldLine(), -1);
    // Three seconds outlast any track here, so a timer left running would have produced a command
    // by now.
    rig.Advance(3000);
    EXPECT_TRUE(rig.TakeCommands().empty()) << "nothing plays on by itself";
    rig.form.Button3->click();  // from the top again
    EXPECT_EQ(rig.player->FileName, "/m/a.mp3");
    EXPECT_TRUE(rig.errors->Shown.empty());
}

TEST(ListLines, DeletingAnotherLineLeavesThePlayingTrackAndItsPlaceInTheOrder) {
    ListRig rig;
    rig.form.Button3->click();
    rig.form.Button6->click();  // b plays
    rig.TakeCommands();
    rig.Delete(0);
    EXPECT_TRUE(rig.TakeCommands().empty());
    EXPECT_EQ(rig.BoldLine(), 0);  // b, moved up
    // The list is now b, c with b at index 0, so its end leads to c at 1 and the next end wraps to
    // b. Had the index stayed at 1, the end of b would have skipped c.
    rig.Advance(1000);
    EXPECT_EQ(rig.player->FileName, "/m/c.mp3");
    rig.Advance(1000);
    EXPECT_EQ(rig.player->FileName, "/m/b.wav");
}

// Guards the marks moving up with their lines: left where they were, the next track's line is
// never drawn bold and ", playing" is said of the line above it.
TEST(ListLines, AfterDeletingALineAboveThePlayingOneTheNextTrackIsMarkedOnItsOwnLine) {
    ListRig rig;
    rig.form.Button3->click();
    rig.form.Button6->click();  // b plays
    rig.Delete(0);
    // The line names as a screen reader reads them.
    const auto said = [&rig] {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rig.form.ListBox1);
        std::vector<QString> names;
        for (int i = 0; i < list->childCount(); ++i)
            names.push_back(list->child(i)->text(QAccessible::Name));
        return names;
    };
    using Names = std::vector<QString>;
    EXPECT_EQ(rig.BoldLine(), 0);
    EXPECT_EQ(said(), (Names{"b.wav, playing", "c.mp3"}));
    rig.Advance(1000);
    // Fatal, because the marks checked next belong to c only if c is really the loaded track.
    ASSERT_EQ(rig.player->FileName, "/m/c.mp3");
    EXPECT_EQ(rig.BoldLine(), 1);
    EXPECT_EQ(said(), (Names{"b.wav", "c.mp3, playing"}));
}

// With random order on, the order is made anew as after an add, and every line left is reached.
TEST(ListLines, DeletingWhileRandomKeepsEveryRemainingLineReachable) {
    ListRig rig;
    for (const char* path : {"/m/d.mp3", "/m/e.wav"}) rig.AddTrack(path, 1000);
    rig.form.CheckBox1->setChecked(true);
    // Row 3 goes first: it is d while a still stands at the top. Removing row 0 first would shift
    // d to row 2 and make row 3 mean e. What remains is b, c, e.
    rig.Delete(3);
    rig.Delete(0);
    ASSERT_EQ(rig.state.TrackCount, 3);
    rig.form.Button3->click();
    std::vector<int32_t> order(rig.state.PlayOrder.begin(), rig.state.PlayOrder.begin() + 3);
    // Sorting turns the check for a permutation into a plain comparison: a missing or repeated
    // index would give something other than 0, 1, 2.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    std::set<std::string> heard;
    for (int i = 0; i < 3; ++i) {
        // Noted before time moves on, so the three rounds cover the track Play started and the two
        // after it. A repeated track would leave the set with fewer than three paths.
        heard.insert(rig.player->FileName);
        rig.Advance(1000);
    }
    EXPECT_EQ(heard, (std::set<std::string>{"/m/b.wav", "/m/c.mp3", "/m/e.wav"}));
    EXPECT_TRUE(rig.errors->Shown.empty());
}

TEST(ListLines, AFullListTakesFilesAgainOnceALineIsDeleted) {
    FormRig rig;
    for (int i = 0; i < 100; ++i) rig.AddTrack("/m/" + std::to_string(i), 500);
    rig.form.ListBox1->setCurrentRow(5);
    QTest::keyClick(rig.form.ListBox1, Qt::Key_Delete);
    rig.AddTrack("/m/new", 500);
    EXPECT_EQ(rig.state.TrackCount, 100);
    // The lines after row 5 moved up by one, which frees index 99 at the end for the new file.
    EXPECT_EQ(rig.state.TrackPaths[99], "/m/new");
    EXPECT_TRUE(rig.errors->Shown.empty());
}

// The list's menu: its three items, and what each does.
std::vector<QString> ChooseFromMenu(ListRig& rig, int row, int item) {
    std::vector<QString> captions;
    // Queued before the menu is requested, because sendEvent below does not return until the menu
    // closes; the callback runs from the menu's own event loop. That also keeps the locals
    // captured by reference alive while it runs.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A fatal check leaves only the callback, not the enclosing function. It is possible here
        // because the lambda returns void, whereas the function around it returns a value.
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) captions.push_back(action->text());
        // The item number counts from 0 in menu order. Highlighting the action first makes Return
        // trigger that one.
        menu->setActiveAction(menu->actions()[item]);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The rectangle is in viewport coordinates, so both events go to the viewport and not to the
    // list box itself.
    const QPoint where = rig.form.ListBox1->visualItemRect(rig.form.ListBox1->item(row)).center();
    QTest::mouseClick(rig.form.ListBox1->viewport(), Qt::RightButton, {}, where);
    QContextMenuEvent request(QContextMenuEvent::Mouse, where);
    QApplication::sendEvent(rig.form.ListBox1->viewport(), &request);
    return captions;
}

TEST(ListMenu, PlaysRemovesAndRemovesAll) {
    ListRig rig;
    // The menu helper needs a visible window to find a line's position and open a popup over it.
    rig.form.show();
    EXPECT_EQ(ChooseFromMenu(rig, 2, 0), (std::vector<QString>{"Pusti", "Ukloni", "Ukloni sve"}));
    EXPECT_EQ(rig.player->FileName, "/m/c.mp3");
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    ChooseFromMenu(rig, 0, 1);
    EXPECT_EQ(ListLines(rig.form), (std::vector<QString>{"b.wav", "c.mp3"}));
    // At this point c is still playing from row 1, so removing everything must also close the
    // player and reset the index.
    ChooseFromMenu(rig, 0, 2);
    EXPECT_EQ(rig.form.ListBox1->count(), 0);
    EXPECT_EQ(rig.state.TrackCount, 0);
    EXPECT_EQ(rig.state.CurrentIndex, -1);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::NotReady);
    EXPECT_FALSE(TransportEnabled(rig.form));
    // As at start: the next add and Play play it.
    rig.AddTrack("/m/a.mp3", 1000);
    rig.form.Button3->click();
    EXPECT_EQ(rig.player->FileName, "/m/a.mp3");
    EXPECT_TRUE(rig.errors->Shown.empty());
}

}  // namespace list
