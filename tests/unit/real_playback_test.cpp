#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <thread>

#include "PlaybackFaults.h"
#include "RealFormRig.h"

namespace {

// Three short tracks of different lengths on the real player, into a real-time test sink.
class RealPlayback : public ::testing::Test {
  protected:
    RealPlayback() {
        const int32_t lengthsMs[] = {300, 400, 350};
        for (int i = 0; i < 3; ++i) {
            paths.push_back(dir.Path("track" + std::to_string(i) + ".wav"));
            fixtures::WriteToneWavMs(paths.back(), lengthsMs[i]);
            rig.Add(paths.back());
        }
    }

    // The paths that the player loads, in order, until `count` loads were seen (bounded).
    std::vector<std::string> PlayedPaths(size_t count, int timeoutMs) {
        std::vector<std::string> loaded;
        int lastIndex = -2;
        std::string lastPath;
        fixtures::WaitUntil(
            [&] {
                // A load shows as a new position or, with repeat, a restart of the same one.
                const bool restarted = rig.player->GetPosition() < lastPositionMs - 100;
                lastPositionMs = rig.player->GetPosition();
                if (rig.state.CurrentIndex != lastIndex || rig.player->FileName != lastPath ||
                    restarted) {
                    lastIndex = rig.state.CurrentIndex;
                    lastPath = rig.player->FileName;
                    loaded.push_back(lastPath);
                }
                return loaded.size() >= count;
            },
            timeoutMs, "the tracks to play");
        return loaded;
    }

    fixtures::TempDir dir;
    std::vector<std::string> paths;
    RealFormRig rig;
    int32_t lastPositionMs = 0;
};

TEST_F(RealPlayback, PlaysThroughAndWrapsByItself) {
    rig.form.Button3->click();
    EXPECT_EQ(PlayedPaths(4, 15000),
              (std::vector<std::string>{paths[0], paths[1], paths[2], paths[0]}));
    EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
}

TEST_F(RealPlayback, RepeatRestartsTheSameTrack) {
    rig.form.CheckBox2->click();
    rig.form.Button3->click();
    EXPECT_EQ(PlayedPaths(3, 15000), (std::vector<std::string>{paths[0], paths[0], paths[0]}));
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
}

TEST_F(RealPlayback, RandomOrderPlaysTheShuffledOrder) {
    rig.generator.Draws = {1, 1, 0};  // the order: second, third, first
    rig.form.CheckBox1->click();
    rig.form.Button3->click();
    EXPECT_EQ(PlayedPaths(4, 15000),
              (std::vector<std::string>{paths[1], paths[2], paths[0], paths[1]}));
}

TEST(RealSeek, APressAtTheMiddleOfTheBarContinuesFromTheMiddle) {
    fixtures::TempDir dir;
    const std::string path = dir.Path("long.wav");
    fixtures::WriteToneWavMs(path, 2000);
    RealFormRig rig;
    rig.Add(path);
    rig.form.Button3->click();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 100; }, 5000,
                                    "the track to play"));

    int32_t middle = 0;
    EXPECT_TRUE(fixtures::FollowsRealTime(
        [&] {
            rig.form.ProgressBar1->OnMouseDown(rig.form.ProgressBar1->width() / 2);
            return middle = rig.form.ProgressBar1->Position();
        },
        [&] { return rig.player->GetPosition(); }, 300, 50));
    EXPECT_NEAR(middle, 1000, 5);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
}

// End, and Right in a track's last 5 s, on the real player: the next track starts from its start
// at once. Regression: Right jumped to the length and the same track played again from 0:00; End
// did nothing.
TEST(RealSeek, KeysAtTheBarsEndStartTheNextTrack) {
    fixtures::TempDir dir;
    const std::string first = dir.Path("first.wav"), second = dir.Path("second.wav");
    fixtures::WriteToneWavMs(first, 6000);
    fixtures::WriteToneWavMs(second, 6000);
    for (Qt::Key key : {Qt::Key_End, Qt::Key_Right}) {
        SCOPED_TRACE(key == Qt::Key_End ? "End" : "Right");
        RealFormRig rig;
        rig.Add(first);
        rig.Add(second);
        rig.form.Button3->click();
        // From the first tick on the bar stands within 5 s of the end.
        ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.form.ProgressBar1->Position() >= 1000; },
                                        5000, "the bar to show the first second"));
        QTest::keyClick(rig.form.ProgressBar1, key);
        EXPECT_EQ(rig.state.CurrentIndex, 1);
        EXPECT_EQ(rig.player->FileName, second);
        EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
        EXPECT_LT(rig.player->GetPosition(), 500);
        EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() >= 300; }, 5000,
                                        "the second track to play on"));
        EXPECT_EQ(rig.player->FileName, second);
        EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
    }
}

// Two time-coded tracks on the window with the real player, into the test sink; the first one has
// played 300 ms (it is written to its end at once: the second is opened ahead by now), well
// before its end is reported.
class RealGapless : public ::testing::Test {
  protected:
    static constexpr int32_t FirstMs = 1000;
    static constexpr int16_t SecondCode = 10000;

    RealGapless() {
        fixtures::RegisterTestSink();
        fixtures::WriteTimeCodeWav(first, FirstMs);
        fixtures::WriteTimeCodeWav(second, 1500, SecondCode);
        rig.Add(first);
        rig.Add(second);
        rig.form.Button3->click();
        EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 300; }, 5000,
                                        "300 ms of the first track"));
    }

    fixtures::TempDir dir;
    const std::string first = dir.Path("first.wav"), second = dir.Path("second.wav");
    RealFormRig rig{"sviracsink"};
};

// The main thread held for a second across the first track's end (as a busy machine or a slow disk
// holds it): the next track is heard right after the last sample of the one before, not when the
// window gets round to its Next.
TEST_F(RealGapless, NextTrackFollowsTheLastSampleWhileTheWindowIsHeld) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.state.CurrentIndex == 1; }, 5000,
                                    "the window's Next"));
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    const std::vector<fixtures::PlayedBuffer> played = fixtures::PlayedBuffers();
    const auto next = std::find_if(played.begin(), played.end(),
                                   [](const auto& b) { return b.firstMs >= SecondCode; });
    ASSERT_NE(next, played.end()) << "the second track was not heard";
    ASSERT_NE(next, played.begin());
    const fixtures::PlayedBuffer& last = *(next - 1);
    EXPECT_EQ(next->firstMs, SecondCode) << "its start is missing";
    EXPECT_NEAR(last.firstMs + last.duration / 1e6, FirstMs, 1)
        << "the first track's end is missing";
    EXPECT_NEAR(double(next->heardAt), double(last.heardAt + last.duration), 1e5)
        << "silence between the tracks";
    EXPECT_TRUE(rig.errors->Shown.empty());
}

// Repeat turned on while the first track plays, after the second one was opened ahead: the first
// track follows itself, sample for sample, and nothing of the second is heard.
TEST_F(RealGapless, OptionTurnedOnAfterTheNextFileWasOpenedAheadStillJoins) {
    rig.form.CheckBox2->click();
    const uint64_t clicked = fixtures::SinkClockNow();
    ASSERT_TRUE(fixtures::WaitUntil(
        [&] {
            return fixtures::HeardMsAt(fixtures::SinkClockNow()) > 200 &&
                   fixtures::SinkClockNow() > clicked + uint64_t(FirstMs) * 1'000'000;
        },
        5000, "the first track again"));
    std::vector<fixtures::PlayedBuffer> played = fixtures::PlayedBuffers();
    std::erase_if(played, [clicked](const auto& b) { return b.heardAt + b.duration < clicked; });
    ASSERT_FALSE(played.empty());
    for (size_t i = 1; i < played.size(); ++i) {
        const fixtures::PlayedBuffer &before = played[i - 1], &b = played[i];
        EXPECT_LT(b.firstMs, SecondCode) << "the second track was heard";
        EXPECT_NEAR(double(b.heardAt), double(before.heardAt + before.duration), 1e5)
            << "silence before " << b.firstMs << " ms";
        if (b.firstMs < before.firstMs) {
            EXPECT_NEAR(before.firstMs + before.duration / 1e6, FirstMs, 1)
                << "the end of the first track is missing";
            EXPECT_EQ(b.firstMs, 0) << "the start of its repeat is missing";
        }
    }
}

}  // namespace
