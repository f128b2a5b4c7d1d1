#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <deque>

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
    for (auto [path, name] : cases) EXPECT_EQ(FileNamePart(path).toStdString(), name) << path;
}

TEST(AddCommand, StoresThePathListsTheNameAndEnablesTransport) {
    FormRig rig;
    rig.chooser->Answers = {"/music/first song.mp3", "/music/b/second.wav",
                            "/music/first song.mp3"};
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
    ASSERT_EQ(rig.state.TrackCount, 100);
    ASSERT_TRUE(rig.errors->Shown.empty());

    rig.chooser->Answers.push_back("/m/extra.mp3");
    rig.form.Button1->click();

    EXPECT_EQ(rig.chooser->Opened, 100) << "the dialog opened for a full playlist";
    EXPECT_EQ(rig.state.TrackCount, 100);
    EXPECT_EQ(rig.form.ListBox1->count(), 100);
    for (int i = 0; i < PlaylistCapacity; ++i)
        EXPECT_EQ(rig.state.TrackPaths[i], "/m/" + std::to_string(i) + ".mp3");
    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"The playlist is full: it holds at most 100 files"});
    // The last entry plays, and after it the first.
    rig.state.CurrentIndex = PlaylistCapacity - 2;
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

    rig.generator.Draws = {2, 0, 0};
    rig.form.CheckBox1->click();
    EXPECT_EQ(order(3), (std::vector<int32_t>{2, 0, 1}));

    rig.generator.Draws = {3, 1, 1, 0};
    rig.AddTrack("/m/d.mp3", 500);  // rebuilt over all four entries
    EXPECT_EQ(order(4), (std::vector<int32_t>{3, 1, 2, 0}));
    EXPECT_EQ(rig.generator.Bounds, (std::vector<int32_t>{3, 2, 1, 4, 3, 2, 1}));

    rig.form.CheckBox1->click();
    rig.AddTrack("/m/e.mp3", 500);  // option off again: kept as it was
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
    const auto built = rig.state.PlayOrder;
    rig.form.CheckBox1->click();
    EXPECT_FALSE(rig.state.RandomOrder);
    EXPECT_EQ(rig.state.PlayOrder, built);
}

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
    generator.Seed(12345);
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
    for (int m : {1, 2, 3, 7, 100, 2147483647}) {
        for (int i = 0; i < 200; ++i) {
            const int32_t value = a.Draw(m);
            ASSERT_GE(value, 0);
            ASSERT_LT(value, m);
            ASSERT_EQ(value, b.Draw(m));
        }
    }
}

}  // namespace
