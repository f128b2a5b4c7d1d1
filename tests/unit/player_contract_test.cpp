// The contract that every MediaPlayer honours, run against the scripted double and the GStreamer
// component (playing generated WAVs into a real-time test sink that can fail on demand). Real time
// is only ever waited for until a condition holds; tracks are long enough that a slow machine
// never finds one over before the check.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "PlaybackFaults.h"
#include "ScriptedMediaPlayer.h"
#include "SlowFileSource.h"
#include "WorkClock.h"
#include "playback/gst/GstMediaPlayer.h"

namespace {

using Notes = std::vector<NotifyResult>;

constexpr int32_t TrackMs = 4000;
constexpr int32_t OtherTrackMs = 3000;
// How much longer than the music itself a real-time wait may take on a loaded machine.
constexpr int SlackMs = 15000;

// What the suite needs from each implementation: tracks of given lengths, and a way to let
// playing time pass (the double's manual clock, or real waiting) and to make playback fail.
class Rig {
  public:
    virtual ~Rig() = default;
    virtual std::string Track(const std::string& name, int32_t lengthMs) = 0;
    virtual std::string MissingTrack() = 0;
    // Lets a playing track play on until its position reaches `positionMs` (or it stops).
    virtual void PlayUntil(int32_t positionMs) = 0;
    // Lets `ms` of time pass, for checks that nothing moves meanwhile.
    virtual void Wait(int32_t ms) = 0;
    // Lets a playing track run to its end.
    virtual void PlayToEnd() = 0;
    // The rig's clock: the time that playing has been given so far.
    virtual int64_t NowMs() = 0;
    // Playback breaks off while playing (a lost output, a damaged stream); returns once the
    // player has noticed.
    virtual void BreakPlayback() = 0;
    // The next resume fails.
    virtual void FailNextResume() = 0;
    // Where in the track the sound of a playing track comes from now (not what GetPosition says).
    virtual int32_t SoundingMs() = 0;
    // A track on a disk that does not answer: its open outlasts Open's wait until FinishOpening.
    // `playable` false: the file turns out not to be audio once it can be read.
    virtual std::string HungTrack(const std::string& name, int32_t lengthMs, bool playable) = 0;
    // The disk answers again; returns once the opening track is ready or has failed, and the
    // player's OnOpened has been delivered.
    virtual void FinishOpening() = 0;

    MediaPlayer& Player() { return *player_; }
    void DestroyPlayer() { player_.reset(); }
    // Delivers the notifications that are queued by now.
    static void DeliverQueued() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

  protected:
    std::unique_ptr<MediaPlayer> player_;
};

class ScriptedRig : public Rig {
  public:
    ScriptedRig() { player_ = std::make_unique<ScriptedMediaPlayer>(); }
    std::string Track(const std::string& name, int32_t lengthMs) override {
        Double().AddTrack(name, lengthMs);
        return name;
    }
    std::string MissingTrack() override { return "missing.wav"; }
    void PlayUntil(int32_t positionMs) override {
        Wait(std::max(0, positionMs - Player().GetPosition()));
    }
    void Wait(int32_t ms) override {
        Double().Advance(ms);
        advancedMs_ += ms;
        DeliverQueued();
    }
    void PlayToEnd() override { Wait(Player().GetLength()); }
    int64_t NowMs() override { return advancedMs_; }
    void BreakPlayback() override { Double().BreakPlayback(); }
    void FailNextResume() override { Double().FailNextResume(); }
    int32_t SoundingMs() override { return Player().GetPosition(); }
    std::string HungTrack(const std::string& name, int32_t lengthMs, bool playable) override {
        if (playable) Double().AddTrack(name, lengthMs);
        Double().OpenSlowly(name);
        return name;
    }
    void FinishOpening() override {
        Double().FinishOpening();
        DeliverQueued();
    }

  private:
    ScriptedMediaPlayer& Double() { return static_cast<ScriptedMediaPlayer&>(Player()); }
    int64_t advancedMs_ = 0;
};

class GstRig : public Rig {
  public:
    GstRig() {
        fixtures::RegisterTestSink();
        player_ = std::make_unique<GstMediaPlayer>("sviracsink");
    }
    std::string Track(const std::string& name, int32_t lengthMs) override {
        const std::string path = dir_.Path(name);
        fixtures::WriteTimeCodeWav(path, lengthMs);
        return path;
    }
    std::string MissingTrack() override { return dir_.Path("missing.wav"); }
    void PlayUntil(int32_t positionMs) override {
        fixtures::WaitUntil(
            [&] {
                return Player().GetPosition() >= positionMs ||
                       Player().GetMode() != PlayerMode::Playing;
            },
            positionMs + SlackMs, "the track to play to " + std::to_string(positionMs) + " ms");
    }
    void Wait(int32_t ms) override { fixtures::PumpEventsFor(ms); }
    void PlayToEnd() override {
        fixtures::WaitUntil([this] { return Player().GetMode() != PlayerMode::Playing; },
                            Player().GetLength() + SlackMs, "the track to play to its end");
        DeliverQueued();
    }
    int64_t NowMs() override { return clock_.elapsed(); }
    void BreakPlayback() override {
        fixtures::BreakPlaybackAtNextBuffer();
        fixtures::WaitUntil([this] { return Player().GetMode() != PlayerMode::Playing; }, SlackMs,
                            "the player to notice the broken playback");
    }
    // The output's stream fails while the sound server still answers; returns once a new output
    // plays.
    void FailOutputStream() {
        const int outputs = fixtures::SinksMade();
        fixtures::FailOutputStreamAtNextBuffer();
        fixtures::WaitUntil(
            [&] {
                return fixtures::SinksMade() > outputs || Player().GetMode() != PlayerMode::Playing;
            },
            SlackMs, "the player to build the output afresh or to give up");
    }
    // This player resumes by playing on from the paused place (its output never pauses), so
    // there is no resume that could fail.
    void FailNextResume() override {}
    int32_t SoundingMs() override { return fixtures::NextPlayedMs(); }
    std::string HungTrack(const std::string& name, int32_t lengthMs, bool playable) override {
        const std::string path = dir_.Path(name);
        if (playable) {
            fixtures::WriteTimeCodeWav(path, lengthMs);
        } else {
            fixtures::WriteBytes(path, std::string(64 * 1024, 'x'));
        }
        fixtures::UseSlowFileSource(true);
        fixtures::SlowReadsOf(name, 0);
        fixtures::HoldReads(true);
        GstMediaPlayer::SetOpenWaitMs(MediaPlayer::OpenWaitMs);
        hungDisk_ = true;
        return path;
    }
    void FinishOpening() override {
        fixtures::HoldReads(false);
        fixtures::WaitUntil([this] { return !Player().Opening(); }, SlackMs,
                            "the opening track to be ready or to fail");
        DeliverQueued();
    }
    ~GstRig() override {
        if (!hungDisk_) return;
        fixtures::HoldReads(false);
        DestroyPlayer();
        fixtures::SlowReadsOf({}, 0);
        fixtures::UseSlowFileSource(false);
        GstMediaPlayer::SetOpenWaitMs(fixtures::EveryOpenWaitMs);
    }
    // GetPosition() and, at the same moment, the place in the track that is heard.
    std::pair<int32_t, int32_t> PositionAndHeardMs() {
        const uint64_t now = fixtures::SinkClockNow();
        const int32_t position = Player().GetPosition();
        return {position, fixtures::HeardMsAt(now)};
    }

  private:
    fixtures::TempDir dir_;
    bool hungDisk_ = false;
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
};

enum class Impl { Scripted, Gst };

std::unique_ptr<Rig> MakeRig(Impl impl) {
    if (impl == Impl::Scripted) return std::make_unique<ScriptedRig>();
    return std::make_unique<GstRig>();
}

std::string ImplName(Impl impl) { return impl == Impl::Scripted ? "Scripted" : "Gst"; }

// Starts a rig with tracks "a" and "b" and every notification recorded.
struct Session {
    explicit Session(Impl impl) : rig(MakeRig(impl)) {
        trackA = rig->Track("a.wav", TrackMs);
        trackB = rig->Track("b.wav", OtherTrackMs);
        player().OnNotify = [this](NotifyResult result) { notes.push_back(result); };
    }
    MediaPlayer& player() { return rig->Player(); }
    void Open(const std::string& path) {
        player().FileName = path;
        player().Open();
    }
    // Plays the open track from `positionMs` on; from near its end the end comes soon.
    void PlayFrom(int32_t positionMs) {
        player().SetPosition(positionMs);
        player().Play();
    }
    // Notifications delivered since the last call.
    Notes Take() {
        Rig::DeliverQueued();
        Notes taken;
        taken.swap(notes);
        return taken;
    }

    std::unique_ptr<Rig> rig;
    std::string trackA, trackB;
    Notes notes;
};

// ---- each operation in each mode ----

// Broken: playback broke off while playing.
enum class Setup { Stopped, Playing, Paused, Ended, Broken };
enum class Op { Play, Pause, Stop, SetPosition, Open, Close };

struct ModeCase {
    const char* name;
    Setup setup;
    Op op;
    bool armed;  // SetNotify(true) just before the operation
    PlayerMode modeAfter;
    Notes notes;  // notifications caused by the operation, in order
};

const ModeCase ModeCases[] = {
    // Stopped (just opened): nothing pending.
    {"StoppedPlay", Setup::Stopped, Op::Play, false, PlayerMode::Playing, {}},
    {"StoppedPause", Setup::Stopped, Op::Pause, false, PlayerMode::Stopped, {}},
    {"StoppedStop", Setup::Stopped, Op::Stop, false, PlayerMode::Stopped, {}},
    {"StoppedSeek", Setup::Stopped, Op::SetPosition, false, PlayerMode::Stopped, {}},
    {"StoppedOpen", Setup::Stopped, Op::Open, false, PlayerMode::Stopped, {}},
    {"StoppedPlayArmed", Setup::Stopped, Op::Play, true, PlayerMode::Playing, {}},
    {"StoppedPauseArmed", Setup::Stopped, Op::Pause, true, PlayerMode::Stopped, {}},
    {"StoppedStopArmed",
     Setup::Stopped,
     Op::Stop,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Successful}},
    {"StoppedSeekArmed",
     Setup::Stopped,
     Op::SetPosition,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Successful}},
    {"StoppedOpenArmed",
     Setup::Stopped,
     Op::Open,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Successful}},
    // Playing: a play request is pending.
    {"PlayingPlay",
     Setup::Playing,
     Op::Play,
     false,
     PlayerMode::Playing,
     {NotifyResult::Superseded}},
    {"PlayingPause", Setup::Playing, Op::Pause, false, PlayerMode::Paused, {NotifyResult::Aborted}},
    {"PlayingStop", Setup::Playing, Op::Stop, false, PlayerMode::Stopped, {NotifyResult::Aborted}},
    {"PlayingSeek",
     Setup::Playing,
     Op::SetPosition,
     false,
     PlayerMode::Stopped,
     {NotifyResult::Aborted}},
    {"PlayingOpen", Setup::Playing, Op::Open, false, PlayerMode::Stopped, {NotifyResult::Aborted}},
    {"PlayingPlayArmed",
     Setup::Playing,
     Op::Play,
     true,
     PlayerMode::Playing,
     {NotifyResult::Superseded}},
    {"PlayingPauseArmed",
     Setup::Playing,
     Op::Pause,
     true,
     PlayerMode::Paused,
     {NotifyResult::Aborted, NotifyResult::Successful}},
    {"PlayingStopArmed",
     Setup::Playing,
     Op::Stop,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Aborted, NotifyResult::Successful}},
    {"PlayingSeekArmed",
     Setup::Playing,
     Op::SetPosition,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Aborted, NotifyResult::Successful}},
    {"PlayingOpenArmed",
     Setup::Playing,
     Op::Open,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Aborted, NotifyResult::Successful}},
    // Paused: the pause aborted the play request.
    {"PausedPlay", Setup::Paused, Op::Play, false, PlayerMode::Playing, {}},
    {"PausedPause", Setup::Paused, Op::Pause, false, PlayerMode::Playing, {}},
    {"PausedStop", Setup::Paused, Op::Stop, false, PlayerMode::Stopped, {}},
    {"PausedSeek", Setup::Paused, Op::SetPosition, false, PlayerMode::Stopped, {}},
    {"PausedOpen", Setup::Paused, Op::Open, false, PlayerMode::Stopped, {}},
    {"PausedPauseArmed", Setup::Paused, Op::Pause, true, PlayerMode::Playing, {}},
    {"PausedStopArmed",
     Setup::Paused,
     Op::Stop,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Successful}},
    // Ended: the play request completed at the end.
    {"EndedPlay", Setup::Ended, Op::Play, false, PlayerMode::Playing, {}},
    {"EndedPause", Setup::Ended, Op::Pause, false, PlayerMode::Stopped, {}},
    {"EndedStop", Setup::Ended, Op::Stop, false, PlayerMode::Stopped, {}},
    {"EndedSeek", Setup::Ended, Op::SetPosition, false, PlayerMode::Stopped, {}},
    {"EndedOpen", Setup::Ended, Op::Open, false, PlayerMode::Stopped, {}},
    {"EndedStopArmed",
     Setup::Ended,
     Op::Stop,
     true,
     PlayerMode::Stopped,
     {NotifyResult::Successful}},
    // Close: a waiting command that leaves no device.
    {"StoppedClose", Setup::Stopped, Op::Close, false, PlayerMode::NotReady, {}},
    {"PlayingClose",
     Setup::Playing,
     Op::Close,
     false,
     PlayerMode::NotReady,
     {NotifyResult::Aborted}},
    {"PlayingCloseArmed",
     Setup::Playing,
     Op::Close,
     true,
     PlayerMode::NotReady,
     {NotifyResult::Aborted, NotifyResult::Successful}},
    {"PausedClose", Setup::Paused, Op::Close, false, PlayerMode::NotReady, {}},
};

class ModeTest : public ::testing::TestWithParam<std::tuple<Impl, ModeCase>> {};

TEST_P(ModeTest, OperationLeavesModePositionAndNotifications) {
    const auto& [impl, c] = GetParam();
    Session s(impl);
    s.Open(s.trackA);
    if (c.setup == Setup::Playing || c.setup == Setup::Paused) {
        s.player().Play();
        s.rig->PlayUntil(100);
    }
    if (c.setup == Setup::Paused) s.player().Pause();
    if (c.setup == Setup::Ended) {
        s.PlayFrom(TrackMs - 200);
        s.rig->PlayToEnd();
    }
    ASSERT_EQ(s.player().GetMode(), c.setup == Setup::Playing  ? PlayerMode::Playing
                                    : c.setup == Setup::Paused ? PlayerMode::Paused
                                                               : PlayerMode::Stopped);
    const int32_t positionBefore = s.player().GetPosition();
    s.Take();

    if (c.armed) s.player().SetNotify(true);
    switch (c.op) {
        case Op::Play:
            s.player().Play();
            break;
        case Op::Pause:
            s.player().Pause();
            break;
        case Op::Stop:
            s.player().Stop();
            break;
        case Op::SetPosition:
            s.player().SetPosition(200);
            break;
        case Op::Open:
            s.Open(s.trackB);
            break;
        case Op::Close:
            s.player().Close();
            break;
    }
    EXPECT_TRUE(s.notes.empty()) << "a notification was delivered inside the command";
    EXPECT_EQ(s.player().GetMode(), c.modeAfter);
    EXPECT_EQ(s.Take(), c.notes);

    switch (c.op) {
        case Op::SetPosition:
            EXPECT_EQ(s.player().GetPosition(), 200);
            break;
        case Op::Open:
            EXPECT_EQ(s.player().GetPosition(), 0);
            EXPECT_EQ(s.player().GetLength(), OtherTrackMs);
            break;
        case Op::Stop:
            // The position stays where playback stopped.
            if (c.setup == Setup::Ended) {
                EXPECT_EQ(s.player().GetPosition(), TrackMs);
            }
            if (c.setup == Setup::Playing) {
                EXPECT_GE(s.player().GetPosition(), positionBefore);
                EXPECT_LT(s.player().GetPosition(), TrackMs);
            }
            break;
        case Op::Play:
            // From the end it starts again (AutoRewind).
            if (c.setup == Setup::Ended) {
                EXPECT_LT(s.player().GetPosition(), 1000);
            }
            break;
        case Op::Pause:
            break;
        case Op::Close:
            EXPECT_EQ(s.player().GetPosition(), 0);
            EXPECT_THROW(s.player().Play(), EMCIDeviceError);
            break;
    }
}

std::string ModeCaseName(const ::testing::TestParamInfo<std::tuple<Impl, ModeCase>>& info) {
    return ImplName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Contract, ModeTest,
                         ::testing::Combine(::testing::Values(Impl::Scripted, Impl::Gst),
                                            ::testing::ValuesIn(ModeCases)),
                         ModeCaseName);

// ---- no device ----

struct NoDeviceCase {
    const char* name;
    std::function<void(MediaPlayer&)> call;
};

const NoDeviceCase NoDeviceCases[] = {
    {"Play", [](MediaPlayer& p) { p.Play(); }},
    {"Pause", [](MediaPlayer& p) { p.Pause(); }},
    {"Stop", [](MediaPlayer& p) { p.Stop(); }},
    {"SetPosition", [](MediaPlayer& p) { p.SetPosition(0); }},
    {"GetLength", [](MediaPlayer& p) { p.GetLength(); }},
};

class NoDeviceTest : public ::testing::TestWithParam<std::tuple<Impl, NoDeviceCase>> {};

TEST_P(NoDeviceTest, RaisesNoDeviceOpen) {
    const auto& [impl, c] = GetParam();
    Session s(impl);
    try {
        c.call(s.player());
        FAIL() << "no EMCIDeviceError";
    } catch (const EMCIDeviceError& error) {
        EXPECT_STREQ(error.what(), NoDeviceOpenMessage);
    }
    EXPECT_EQ(s.player().GetMode(), PlayerMode::NotReady);
    EXPECT_EQ(s.Take(), Notes{});
}

INSTANTIATE_TEST_SUITE_P(Contract, NoDeviceTest,
                         ::testing::Combine(::testing::Values(Impl::Scripted, Impl::Gst),
                                            ::testing::ValuesIn(NoDeviceCases)),
                         [](const auto& info) {
                             return ImplName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- single behaviours, for each implementation ----

class ContractTest : public ::testing::TestWithParam<Impl> {};

TEST_P(ContractTest, NoDeviceReportsNotReadyAndPositionZero) {
    Session s(GetParam());
    EXPECT_EQ(s.player().GetMode(), PlayerMode::NotReady);
    EXPECT_EQ(s.player().GetPosition(), 0);
}

TEST_P(ContractTest, OpenIsReadyAtTheStartWithTheTracksLength) {
    Session s(GetParam());
    s.Open(s.trackA);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(s.player().GetPosition(), 0);
    EXPECT_EQ(s.player().GetLength(), TrackMs);
}

TEST_P(ContractTest, ArmedFirstOpenCompletesSuccessfully) {
    Session s(GetParam());
    s.player().SetNotify(true);
    s.Open(s.trackA);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Successful});
}

TEST_P(ContractTest, FailedOpenClosesTheOldDeviceAndLeavesNone) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.player().FileName = s.rig->MissingTrack();
    try {
        s.player().Open();
        FAIL() << "no EMCIDeviceError";
    } catch (const EMCIDeviceError& error) {
        EXPECT_STRNE(error.what(), "");
    }
    EXPECT_EQ(s.player().GetMode(), PlayerMode::NotReady);
    EXPECT_EQ(s.player().GetPosition(), 0);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Aborted});
    EXPECT_THROW(s.player().Play(), EMCIDeviceError);
}

TEST_P(ContractTest, FailedFirstOpenUsesTheArmUp) {
    Session s(GetParam());
    s.player().SetNotify(true);
    s.player().FileName = s.rig->MissingTrack();
    EXPECT_THROW(s.player().Open(), EMCIDeviceError);
    s.Open(s.trackA);
    s.player().Stop();
    EXPECT_EQ(s.Take(), Notes{});
}

TEST_P(ContractTest, TrackEndStopsWithPositionEqualToLength) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.PlayFrom(TrackMs - 300);
    s.rig->PlayUntil(TrackMs - 250);
    EXPECT_LT(s.player().GetPosition(), TrackMs);
    s.rig->PlayToEnd();
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(s.player().GetPosition(), s.player().GetLength());
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Successful});
}

// The position is what has been heard: it never runs ahead of the time playback has had.
TEST_P(ContractTest, PositionIsWhatHasBeenPlayed) {
    Session s(GetParam());
    s.Open(s.trackA);
    const int64_t playedFrom = s.rig->NowMs();
    s.player().Play();
    s.rig->Wait(150);
    const int32_t position = s.player().GetPosition();
    EXPECT_GT(position, 0);
    EXPECT_LE(position, s.rig->NowMs() - playedFrom);
}

TEST_P(ContractTest, PlayAfterTheEndRewindsAndPlaysAgain) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.PlayFrom(TrackMs - 200);
    s.rig->PlayToEnd();
    s.Take();
    s.player().Play();
    EXPECT_LT(s.player().GetPosition(), 1000);
    s.rig->PlayUntil(100);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_GE(s.player().GetPosition(), 100);
    s.PlayFrom(TrackMs - 200);
    s.rig->PlayToEnd();
    EXPECT_EQ(s.player().GetPosition(), TrackMs);
    EXPECT_EQ(s.Take(), (Notes{NotifyResult::Aborted, NotifyResult::Successful}));
}

struct StartCase {
    const char* name;
    Setup setup;
    int32_t target;   // handed to SetPosition
    int32_t startAt;  // where Play then starts
};

const StartCase StartCases[] = {
    {"StoppedAtTheStart", Setup::Stopped, 0, 0},
    {"StoppedInTheMiddle", Setup::Stopped, 1234, 1234},
    {"StoppedNearTheEnd", Setup::Stopped, TrackMs - 500, TrackMs - 500},
    {"StoppedAtTheEndRewinds", Setup::Stopped, TrackMs, 0},
    {"PlayingInTheMiddle", Setup::Playing, 1234, 1234},
    {"PausedInTheMiddle", Setup::Paused, 1234, 1234},
    {"BrokenInTheMiddle", Setup::Broken, 1234, 1234},
    {"BrokenAtTheEndRewinds", Setup::Broken, TrackMs, 0},
};

class StartTest : public ::testing::TestWithParam<std::tuple<Impl, StartCase>> {};

TEST_P(StartTest, PlayStartsWhereSetPositionLeftTheTrack) {
    const auto& [impl, c] = GetParam();
    Session s(impl);
    s.Open(s.trackA);
    if (c.setup != Setup::Stopped) {
        s.player().Play();
        s.rig->PlayUntil(300);
    }
    if (c.setup == Setup::Paused) s.player().Pause();
    if (c.setup == Setup::Broken) s.rig->BreakPlayback();
    s.player().SetPosition(c.target);
    EXPECT_EQ(s.player().GetPosition(), c.target);
    s.player().Play();
    EXPECT_GE(s.player().GetPosition(), c.startAt);
    EXPECT_LT(s.player().GetPosition(), c.startAt + 300);
    const int32_t sounding = s.rig->SoundingMs();
    EXPECT_GE(sounding, c.startAt);
    EXPECT_LT(sounding, c.startAt + 1500);
    s.rig->PlayUntil(c.startAt + 200);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
}

INSTANTIATE_TEST_SUITE_P(Contract, StartTest,
                         ::testing::Combine(::testing::Values(Impl::Scripted, Impl::Gst),
                                            ::testing::ValuesIn(StartCases)),
                         [](const auto& info) {
                             return ImplName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST_P(ContractTest, SetPositionClampsToTheTrack) {
    Session s(GetParam());
    s.Open(s.trackA);
    const std::pair<int32_t, int32_t> cases[] = {
        {-1, 0}, {INT32_MIN, 0}, {TrackMs + 1, TrackMs}, {INT32_MAX, TrackMs}};
    for (auto [target, clamped] : cases) {
        s.player().SetPosition(target);
        EXPECT_EQ(s.player().GetPosition(), clamped) << target;
        EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped) << target;
    }
}

TEST_P(ContractTest, PausedHoldsItsPositionAndResumeGoesOnFromThere) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(1000);
    s.player().Pause();
    const int32_t pausedAt = s.player().GetPosition();
    EXPECT_GE(pausedAt, 1000);
    s.rig->Wait(300);
    EXPECT_EQ(s.player().GetPosition(), pausedAt);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Paused);
    s.player().Pause();
    EXPECT_GE(s.player().GetPosition(), pausedAt);
    EXPECT_LT(s.player().GetPosition(), pausedAt + 300);
    EXPECT_GE(s.rig->SoundingMs(), pausedAt);
    s.rig->PlayUntil(pausedAt + 200);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
}

TEST_P(ContractTest, ResumeAsksForTheEndNotification) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.PlayFrom(TrackMs - 1000);
    s.rig->PlayUntil(TrackMs - 900);
    s.player().Pause();
    s.player().Pause();
    s.rig->PlayToEnd();
    EXPECT_EQ(s.Take(), (Notes{NotifyResult::Aborted, NotifyResult::Successful}));
}

// A resume that the device refuses falls back to Play, which plays on from the same place.
TEST_P(ContractTest, FailedResumeRunsPlayInstead) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.PlayFrom(TrackMs - 1500);
    s.rig->PlayUntil(TrackMs - 1400);
    s.player().Pause();
    const int32_t pausedAt = s.player().GetPosition();
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Aborted});
    s.rig->FailNextResume();
    s.player().Pause();
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_GE(s.player().GetPosition(), pausedAt);
    EXPECT_LT(s.player().GetPosition(), pausedAt + 300);
    EXPECT_GE(s.rig->SoundingMs(), pausedAt);
    s.rig->PlayToEnd();
    EXPECT_EQ(s.player().GetPosition(), TrackMs);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Successful});
}

TEST_P(ContractTest, SecondPlaySupersedesTheFirstThenEndsSuccessfully) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.PlayFrom(TrackMs - 500);
    s.player().Play();
    s.rig->PlayToEnd();
    EXPECT_EQ(s.Take(), (Notes{NotifyResult::Superseded, NotifyResult::Successful}));
}

TEST_P(ContractTest, StoppedTrackStaysWhereItStopped) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(300);
    s.player().Stop();
    const int32_t stoppedAt = s.player().GetPosition();
    s.rig->Wait(300);
    EXPECT_GE(stoppedAt, 300);
    EXPECT_EQ(s.player().GetPosition(), stoppedAt);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
}

TEST_P(ContractTest, SetNotifyFalseTakesTheArmBack) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().SetNotify(true);
    s.player().SetNotify(false);
    s.player().SetPosition(100);
    s.player().Play();
    s.player().SetNotify(true);
    s.player().SetNotify(false);
    s.player().Stop();
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Aborted});  // the play's own request only
}

TEST_P(ContractTest, StatusQueriesLeaveTheArm) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().SetNotify(true);
    s.player().GetMode();
    s.player().GetPosition();
    s.player().GetLength();
    s.player().Stop();
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Successful});
}

// Only Open reads FileName: the open track plays on, with its own length.
TEST_P(ContractTest, SettingFileNameHasNoOtherEffect) {
    Session s(GetParam());
    s.player().FileName = s.trackA;
    EXPECT_EQ(s.player().GetMode(), PlayerMode::NotReady);
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(200);
    s.player().FileName = s.trackB;
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_EQ(s.player().GetLength(), TrackMs);
    EXPECT_GE(s.player().GetPosition(), 200);
    s.rig->PlayUntil(400);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_EQ(s.Take(), Notes{});
}

// A playback error is never raised: the track stops where it broke and the play request fails.
TEST_P(ContractTest, PlaybackErrorStopsTheTrackWhereItBrokeAndFailsThePlay) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(500);
    s.rig->BreakPlayback();
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Failure});
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(s.player().GetLength(), TrackMs);
    const int32_t brokeAt = s.player().GetPosition();
    EXPECT_GE(brokeAt, 500);
    EXPECT_LT(brokeAt, TrackMs);
    s.rig->Wait(300);
    EXPECT_EQ(s.player().GetPosition(), brokeAt);
}

TEST_P(ContractTest, AfterAPlaybackErrorTheTrackPlaysOnLikeAStoppedOne) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(500);
    s.rig->BreakPlayback();
    const int32_t brokeAt = s.player().GetPosition();
    EXPECT_NO_THROW(s.player().Pause());
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_NO_THROW(s.player().Play());
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_GE(s.player().GetPosition(), brokeAt);
    EXPECT_LT(s.player().GetPosition(), brokeAt + 300);
    EXPECT_GE(s.rig->SoundingMs(), brokeAt);
    s.rig->PlayUntil(brokeAt + 200);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Failure});
}

TEST_P(ContractTest, DestroyedPlayerDeliversNothing) {
    Session s(GetParam());
    s.Open(s.trackA);
    s.player().Play();
    s.player().SetNotify(true);
    s.player().Stop();  // queues Aborted and Successful
    s.rig->DestroyPlayer();
    EXPECT_EQ(s.Take(), Notes{});
}

INSTANTIATE_TEST_SUITE_P(Contract, ContractTest, ::testing::Values(Impl::Scripted, Impl::Gst),
                         [](const auto& info) { return ImplName(info.param); });

// ---- a file that is slow to open: the commands meanwhile take effect once it is ready ----

// Records what OnOpened said: true for ready, false for a failure.
struct HungOpen {
    HungOpen(Session& s, bool playable) : s(s) {
        path = s.rig->HungTrack("hung.wav", TrackMs, playable);
        s.player().OnOpened = [this](const EMCIDeviceError* failure) {
            opened.push_back(failure == nullptr);
        };
        s.Open(path);
    }
    Session& s;
    std::string path;
    std::vector<bool> opened;
};

struct OpeningCase {
    const char* name;
    std::function<void(MediaPlayer&)> meanwhile;
    PlayerMode mode;
    int32_t positionMs;
};

const OpeningCase OpeningCases[] = {
    {"NothingLeavesItStopped", [](MediaPlayer&) {}, PlayerMode::Stopped, 0},
    {"PlayPlaysIt", [](MediaPlayer& p) { p.Play(); }, PlayerMode::Playing, 0},
    {"StopAfterPlayHoldsIt",
     [](MediaPlayer& p) {
         p.Play();
         p.Stop();
     },
     PlayerMode::Stopped, 0},
    {"PauseAfterPlayHoldsItPaused",
     [](MediaPlayer& p) {
         p.Play();
         p.Pause();
     },
     PlayerMode::Paused, 0},
    {"SetPositionThenPlayStartsThere",
     [](MediaPlayer& p) {
         p.SetPosition(1500);
         p.Play();
     },
     PlayerMode::Playing, 1500},
    {"SetPositionPastTheEndIsClampedOnceKnown", [](MediaPlayer& p) { p.SetPosition(60000); },
     PlayerMode::Stopped, TrackMs},
};

class OpeningTest : public ::testing::TestWithParam<std::tuple<Impl, OpeningCase>> {};

TEST_P(OpeningTest, CommandsWhileOpeningTakeEffectOnceReady) {
    const auto& [impl, c] = GetParam();
    Session s(impl);
    HungOpen hung(s, true);
    ASSERT_TRUE(s.player().Opening()) << "the open did not outlast Open's wait";
    EXPECT_EQ(s.player().GetLength(), 0);
    c.meanwhile(s.player());
    const PlayerMode modeMeanwhile = s.player().GetMode();
    // The disk hangs for a while; the track stays opening, and nothing is heard of it.
    s.rig->Wait(300);
    EXPECT_TRUE(s.player().Opening());
    EXPECT_EQ(s.player().GetMode(), modeMeanwhile);
    EXPECT_TRUE(hung.opened.empty());

    s.rig->FinishOpening();
    EXPECT_EQ(hung.opened, std::vector<bool>{true});
    EXPECT_FALSE(s.player().Opening());
    EXPECT_EQ(s.player().GetLength(), TrackMs);
    EXPECT_EQ(s.player().GetMode(), c.mode);
    if (c.mode == PlayerMode::Playing) {
        s.rig->PlayUntil(c.positionMs + 400);
        EXPECT_GE(s.rig->SoundingMs(), c.positionMs);
        EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    } else {
        EXPECT_EQ(s.player().GetPosition(), c.positionMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Contract, OpeningTest,
                         ::testing::Combine(::testing::Values(Impl::Scripted, Impl::Gst),
                                            ::testing::ValuesIn(OpeningCases)),
                         [](const auto& info) {
                             return ImplName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A paused track played again, by Pause or by Play, and stopped before the event loop turns: it
// stays stopped where it stood, and only the Pause and the Stop end a play request. Guards a
// resume whose sound starts from the event loop outliving the Stop.
struct ResumeCase {
    const char* name;
    std::function<void(MediaPlayer&)> resume;
};

const ResumeCase ResumeCases[] = {
    {"PauseAgain", [](MediaPlayer& p) { p.Pause(); }},
    {"Play", [](MediaPlayer& p) { p.Play(); }},
};

void PrintTo(const ResumeCase& c, std::ostream* out) { *out << c.name; }

class StopAfterResumeTest : public ::testing::TestWithParam<std::tuple<Impl, ResumeCase>> {};

TEST_P(StopAfterResumeTest, StopRightAfterAResumeStaysStopped) {
    const auto& [impl, c] = GetParam();
    Session s(impl);
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(500);
    s.player().Pause();
    const int32_t pausedAt = s.player().GetPosition();
    c.resume(s.player());
    s.player().Stop();
    const int32_t stoppedAt = s.player().GetPosition();
    EXPECT_GE(stoppedAt, pausedAt);
    EXPECT_LT(stoppedAt, pausedAt + 300);
    s.rig->Wait(300);
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(s.player().GetPosition(), stoppedAt);
    EXPECT_EQ(s.Take(), (Notes{NotifyResult::Aborted, NotifyResult::Aborted}));
}

INSTANTIATE_TEST_SUITE_P(Contract, StopAfterResumeTest,
                         ::testing::Combine(::testing::Values(Impl::Scripted, Impl::Gst),
                                            ::testing::ValuesIn(ResumeCases)),
                         [](const auto& info) {
                             return ImplName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Opening another file, or closing, drops the hung one for good: when its disk answers, nothing
// of it comes back.
TEST_P(ContractTest, AnotherOpenOrCloseDropsTheOpeningTrack) {
    for (const bool another : {true, false}) {
        SCOPED_TRACE(another ? "another Open" : "Close");
        Session s(GetParam());
        HungOpen hung(s, true);
        ASSERT_TRUE(s.player().Opening());
        if (another) {
            s.Open(s.trackB);
        } else {
            s.player().Close();
        }
        EXPECT_FALSE(s.player().Opening());
        s.rig->FinishOpening();
        s.rig->Wait(300);
        EXPECT_TRUE(hung.opened.empty());
        EXPECT_EQ(s.player().GetMode(), another ? PlayerMode::Stopped : PlayerMode::NotReady);
        if (another) EXPECT_EQ(s.player().GetLength(), OtherTrackMs);
    }
}

// A file that cannot be played, found out once the disk answers: the failure is Open's, late.
TEST_P(ContractTest, OpeningThatFailsLeavesNoDeviceAndFailsThePlay) {
    Session s(GetParam());
    HungOpen hung(s, false);
    ASSERT_TRUE(s.player().Opening());
    s.player().Play();
    s.Take();
    s.rig->FinishOpening();
    EXPECT_EQ(hung.opened, std::vector<bool>{false});
    EXPECT_EQ(s.player().GetMode(), PlayerMode::NotReady);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Failure});
    EXPECT_THROW(s.player().Play(), EMCIDeviceError);
}

// ---- what only a player with an output has (the GStreamer component) ----

// A jump on a disk that stops answering while the track plays: the seek waits on a worker, not
// in the caller, and the track plays from the place asked for once the disk answers.
TEST(GstHungDisk, JumpWhileTheDiskHangsLeavesTheCallerFreeAndPlaysThereOnceItAnswers) {
    GstRig rig;
    MediaPlayer& player = rig.Player();
    const std::string path = rig.HungTrack("hung.wav", TrackMs, true);
    fixtures::HoldReads(false);
    player.FileName = path;
    player.Open();
    ASSERT_TRUE(
        fixtures::WaitUntil([&] { return !player.Opening(); }, SlackMs, "the file to be ready"));
    player.Play();
    rig.PlayUntil(500);

    fixtures::HoldReads(true);
    // Released from another thread, long after a call that does not wait would have returned.
    std::atomic<bool> released{false};
    std::thread disk([&] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        released = true;
        fixtures::HoldReads(false);
    });
    player.Pause();
    player.SetPosition(2500);
    player.Play();
    EXPECT_FALSE(released) << "the jump waited for the disk";
    EXPECT_EQ(player.GetMode(), PlayerMode::Playing);
    EXPECT_EQ(player.GetPosition(), 2500);
    disk.join();
    rig.PlayUntil(2900);
    EXPECT_GE(rig.SoundingMs(), 2500);
    EXPECT_EQ(player.GetMode(), PlayerMode::Playing);
}

// While the decoder moves on a hung disk the length is known: a place past it is the end.
TEST(GstHungDisk, SetPositionWhileTheDecoderMovesIsClampedToTheLength) {
    GstRig rig;
    MediaPlayer& player = rig.Player();
    const std::string path = rig.HungTrack("hung.wav", TrackMs, true);
    fixtures::HoldReads(false);
    player.FileName = path;
    player.Open();
    player.Play();
    rig.PlayUntil(300);
    fixtures::HoldReads(true);
    player.Pause();
    player.SetPosition(1000);
    player.Play();
    player.SetPosition(60000);
    EXPECT_EQ(player.GetPosition(), TrackMs);
    fixtures::HoldReads(false);
    rig.Wait(300);
    EXPECT_EQ(player.GetPosition(), TrackMs);
    EXPECT_EQ(player.GetMode(), PlayerMode::Stopped);
}

// The double plays into nothing: what it has played is by definition what is heard, and it has no
// output stream that could fail. These run on the real player alone, where they can fail.

// The position is the place in the track that is heard at that moment, within 5 ms: after Play,
// after a resume and after a seek while playing.
TEST(GstContractTest, PositionIsWhatIsHeardNow) {
    Session s(Impl::Gst);
    GstRig& rig = static_cast<GstRig&>(*s.rig);
    s.Open(s.trackA);
    auto expectHeard = [&](const char* when) {
        const auto [position, heard] = rig.PositionAndHeardMs();
        EXPECT_NEAR(position, heard, 5) << when;
    };
    s.player().Play();
    s.rig->PlayUntil(300);
    expectHeard("after Play");
    s.rig->PlayUntil(1000);
    s.player().Pause();
    const int32_t pausedAt = s.player().GetPosition();
    s.player().Pause();
    s.rig->PlayUntil(pausedAt + 300);
    expectHeard("after a resume");
    s.player().SetPosition(2500);
    s.player().Play();
    s.rig->PlayUntil(2800);
    expectHeard("after a seek");
}

// An output stream that fails while the sound server answers is built afresh: the track plays
// on from where it was heard, and nothing is reported. A second failure of the same playing
// fails it as a lost output does.
TEST(GstContractTest, OutputStreamFailingWhileTheServerAnswersPlaysOn) {
    Session s(Impl::Gst);
    GstRig& rig = static_cast<GstRig&>(*s.rig);
    s.Open(s.trackA);
    s.player().Play();
    s.rig->PlayUntil(500);
    rig.FailOutputStream();
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Playing);
    const int32_t resumedAt = s.player().GetPosition();
    EXPECT_GE(resumedAt, 500);
    s.rig->PlayUntil(resumedAt + 200);
    const auto [position, heard] = rig.PositionAndHeardMs();
    EXPECT_NEAR(position, heard, 5);
    EXPECT_EQ(s.Take(), Notes{});
    rig.FailOutputStream();
    EXPECT_EQ(s.player().GetMode(), PlayerMode::Stopped);
    EXPECT_EQ(s.Take(), Notes{NotifyResult::Failure});
}

// ---- the tail of a track that ended (the GStreamer component) ----

// A track that plays to its end is reported ended while its last 150 ms are still queued in the
// output; the window then opens the next track and plays it at once, joined behind that tail.
// What is heard from then on is judged by the test sink. Each track's time codes start at its
// own offset, so every sample tells which track it came from.
constexpr int16_t NextCode = 10000;
constexpr int16_t ThirdCode = 20000;
constexpr int32_t TailFromMs = TrackMs - 500;

struct TailSession {
    TailSession() {
        fixtures::RegisterTestSink();
        fixtures::WriteTimeCodeWav(first, TrackMs);
        fixtures::WriteTimeCodeWav(next, OtherTrackMs, NextCode);
        fixtures::WriteTimeCodeWav(third, OtherTrackMs, ThirdCode);
    }
    void Open(const std::string& path) {
        player.FileName = path;
        player.Open();
    }
    // Plays the first track's last 500 ms; at its end report, as the window does, opens the next
    // one and plays it, timing that. Returns once that is done. `toldAhead`: the player knew the
    // next file from the start, as the window tells it, and has joined it already.
    void PlayIntoTheTail(bool toldAhead = false) {
        bool joined = false;
        player.OnNotify = [&](NotifyResult result) {
            if (result != NotifyResult::Successful || joined) return;
            joined = true;
            const fixtures::WorkClock clock;
            Open(next);
            player.Play();
            openAndPlay = clock.Elapsed();
        };
        Open(first);
        if (toldAhead) player.SetNextFile(next);
        player.SetPosition(TailFromMs);
        player.Play();
        fixtures::WaitUntil([&] { return joined; }, SlackMs, "the first track's end report");
        player.OnNotify = nullptr;
    }

    fixtures::TempDir dir;
    std::string first = dir.Path("first.wav"), next = dir.Path("next.wav"),
                third = dir.Path("third.wav");
    GstMediaPlayer player{"sviracsink"};
    fixtures::WorkTime openAndPlay;
};

// The time code that the sink played at `clockTime`, by what it has played so far; -1 if none.
int32_t CodePlayedAt(uint64_t clockTime) {
    for (const fixtures::PlayedBuffer& b : fixtures::PlayedBuffers())
        if (b.heardAt <= clockTime && clockTime < b.heardAt + b.duration)
            return b.firstMs + int32_t((clockTime - b.heardAt) / 1'000'000);
    return -1;
}
bool IsFirstTracksTail(int32_t code) { return code >= TailFromMs && code < NextCode; }

// A try on a machine so busy that the next track came after the first one's tail proves nothing
// and is made again, a bounded number of times (a sanitizer build on a loaded machine misses
// the 150 ms tail now and then). When every try missed, the player's own part is judged: the
// window's Open and Play at the end report, which the report's lead leaves 110 ms (see
// gst_player_test). Over that, in the process's own time or in CPU time, fails the case; else the
// machine held it up, and only then is the case skipped.
constexpr int Tries = 8;

class MissedTries {
  public:
    void Note(const fixtures::WorkTime& openAndPlay) {
        times_ << "; " << openAndPlay;
        slow_ = slow_ || openAndPlay.OwnOrCpuOver(110);
    }
    // After the last try, in which `what` did not happen either.
    void Judge(const std::string& what) const {
        ASSERT_FALSE(slow_) << what << "; Open and Play at the end report took longer than the "
                            << "110 ms that its lead leaves them, beyond what the machine held "
                            << "the process up:" << times_.str().substr(1);
        GTEST_SKIP() << what << ", held up by the machine; Open and Play at the end report took"
                     << times_.str().substr(1);
    }

  private:
    std::ostringstream times_;
    bool slow_ = false;
};

// Joined by the window's Open and Play at the end report (false), or by the player itself from the
// file told ahead (true).
class GstTailTest : public ::testing::TestWithParam<bool> {};

// The next track reads 0 while the first one's tail still sounds, then what is heard, within 5 ms.
TEST_P(GstTailTest, JoinedTrackReadsZeroUntilItsFirstSampleSoundsThenWhatIsHeard) {
    MissedTries missed;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        TailSession s;
        s.PlayIntoTheTail(GetParam());
        int tailReadings = 0, nextReadings = 0;
        fixtures::WaitUntil(
            [&] {
                // GetPosition() and the sink's clock read within a millisecond of each other.
                uint64_t before = 0, after = 0;
                int32_t position = 0;
                do {
                    before = fixtures::SinkClockNow();
                    position = s.player.GetPosition();
                    after = fixtures::SinkClockNow();
                } while (after - before > 1'000'000);
                const int32_t code = fixtures::HeardMsAt(before);
                if (code >= NextCode) {
                    EXPECT_NEAR(position, code - NextCode, 5) << "the next track is heard";
                    ++nextReadings;
                } else if (code < 0) {
                    // Silence: the next track came too late to join, and starts on its own. Until
                    // its first sample reaches the sink its place is reckoned from the clock, and
                    // a busy machine delays that sample a few milliseconds.
                    EXPECT_LE(position, 5) << "nothing is heard yet";
                } else {
                    EXPECT_LE(position, 1) << "heard " << code << " of the track before";
                    if (IsFirstTracksTail(code)) ++tailReadings;
                }
                return nextReadings >= 30 || HasFailure();
            },
            SlackMs, "the next track to be heard");
        if (tailReadings > 0 || HasFailure()) return;
        missed.Note(s.openAndPlay);
    }
    missed.Judge("the next track was never played while the first one's tail still sounded");
}

// The sound server lists the stream under the track that is heard: the first track's tail under
// its file name, the track joined behind it under its own from its first sample on.
TEST_P(GstTailTest, EachTrackIsHeardUnderItsOwnName) {
    TailSession s;
    const uint64_t started = fixtures::SinkClockNow();
    auto playedSince = [started] {
        std::vector<fixtures::PlayedBuffer> buffers = fixtures::PlayedBuffers();
        std::erase_if(buffers, [started](const auto& b) { return b.heardAt < started; });
        return buffers;
    };
    s.PlayIntoTheTail(GetParam());
    fixtures::WaitUntil(
        [&] {
            return std::ranges::any_of(playedSince(),
                                       [](const auto& b) { return b.firstMs >= NextCode + 300; });
        },
        SlackMs, "300 ms of the next track");
    int tail = 0, next = 0;
    for (const fixtures::PlayedBuffer& b : playedSince()) {
        if (IsFirstTracksTail(b.firstMs)) {
            ++tail;
            EXPECT_EQ(b.streamName, "first.wav") << "heard at " << b.firstMs << " ms of it";
        } else if (b.firstMs >= NextCode) {
            ++next;
            EXPECT_EQ(b.streamName, "next.wav") << "heard at " << b.firstMs - NextCode << " ms";
        }
    }
    EXPECT_GT(tail, 0);
    EXPECT_GT(next, 0);
}

INSTANTIATE_TEST_SUITE_P(Gst, GstTailTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "ToldAhead" : "JoinedByOpen";
});

// A track joined behind the end that the window never opens (its main thread held, say) plays out,
// and the output still rests 5 s after the end: its stream leaves the sound server.
TEST(GstToldAheadIdleTest, JoinedTrackNeverOpenedLetsTheOutputRest) {
    TailSession s;
    s.Open(s.first);
    s.player.SetNextFile(s.next);
    s.player.SetPosition(TailFromMs);
    bool ended = false;
    s.player.OnNotify = [&](NotifyResult result) { ended = result == NotifyResult::Successful; };
    s.player.Play();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return ended; }, SlackMs, "the first track's end"));
    const int streams = fixtures::StreamsOpen();
    ASSERT_TRUE(fixtures::WaitUntil(
        [] { return fixtures::HeardMsAt(fixtures::SinkClockNow()) >= NextCode + 200; }, SlackMs,
        "the joined track to be heard"));
    fixtures::PumpEventsFor(5500);
    EXPECT_EQ(fixtures::StreamsOpen(), streams - 1) << "the stream was not closed";
}

// An output built afresh (its stream failed while the sound server answers) names its new stream
// too.
TEST(GstStreamNameTest, OutputBuiltAfreshNamesItsStream) {
    TailSession s;
    s.Open(s.first);
    s.player.Play();
    fixtures::NextPlayedMs();
    const int outputs = fixtures::SinksMade();
    fixtures::FailOutputStreamAtNextBuffer();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return fixtures::SinksMade() > outputs; }, SlackMs,
                                    "the output to be built afresh"));
    const uint64_t rebuilt = fixtures::SinkClockNow();
    fixtures::NextPlayedMs();
    int played = 0;
    for (const fixtures::PlayedBuffer& b : fixtures::PlayedBuffers()) {
        if (b.heardAt < rebuilt) continue;
        ++played;
        EXPECT_EQ(b.streamName, "first.wav") << "heard at " << b.firstMs << " ms";
    }
    EXPECT_GT(played, 0);
    EXPECT_EQ(s.player.GetMode(), PlayerMode::Playing);
}

enum class TailCommand { Stop, PauseThenResume, Seek, Next };

struct TailCase {
    const char* name;
    TailCommand command;
    int32_t firstCode;    // the first time code heard after the command; -1: nothing is heard
    const char* heardAs;  // the stream's name while that is heard
    bool toldAhead;       // the next track was told ahead and joined by the player itself
};

const TailCase TailCases[] = {
    {"Stop", TailCommand::Stop, -1, "", false},
    {"PauseThenResume", TailCommand::PauseThenResume, NextCode, "next.wav", false},
    {"Seek", TailCommand::Seek, NextCode + 1000, "next.wav", false},
    {"Next", TailCommand::Next, ThirdCode, "third.wav", false},
    {"StopToldAhead", TailCommand::Stop, -1, "", true},
    {"PauseThenResumeToldAhead", TailCommand::PauseThenResume, NextCode, "next.wav", true},
    {"SeekToldAhead", TailCommand::Seek, NextCode + 1000, "next.wav", true},
    {"NextToldAhead", TailCommand::Next, ThirdCode, "third.wav", true},
};

void PrintTo(const TailCase& c, std::ostream* out) { *out << c.name; }

class TailCommandTest : public ::testing::TestWithParam<TailCase> {};

// A command given while the track before still sounds drops its tail at once: after Stop nothing
// is heard; otherwise the track asked for, from its start or from the seek target.
TEST_P(TailCommandTest, CommandDuringTheTailDropsItAndPlaysWhatWasAskedFor) {
    const TailCase& c = GetParam();
    MissedTries missed;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        TailSession s;
        s.PlayIntoTheTail(c.toldAhead);
        const uint64_t given = fixtures::SinkClockNow();
        switch (c.command) {
            case TailCommand::Stop:
                s.player.Stop();
                break;
            case TailCommand::PauseThenResume:
                s.player.Pause();
                s.player.Pause();
                break;
            case TailCommand::Seek:
                s.player.SetPosition(1000);
                s.player.Play();
                break;
            case TailCommand::Next:
                s.Open(s.third);
                s.player.Play();
                break;
        }
        const uint64_t done = fixtures::SinkClockNow();
        auto playedSince = [done] {
            std::vector<int32_t> codes;
            for (const fixtures::PlayedBuffer& b : fixtures::PlayedBuffers())
                if (b.heardAt > done) codes.push_back(b.firstMs);
            return codes;
        };
        // Once the sound after the command has played for a while, it is all there. After Stop
        // nothing comes; what might get through (the tail, and the next track queued behind it)
        // is due at once, so 700 ms in which this process ran give the sink ample turns to play
        // its first buffer.
        if (c.firstCode < 0)
            fixtures::PumpEventsFor(700);
        else
            fixtures::WaitUntil([&] { return CodePlayedAt(done + 300'000'000) >= 0; }, SlackMs,
                                "300 ms of sound after the command");
        if (!IsFirstTracksTail(CodePlayedAt(given))) {
            missed.Note(s.openAndPlay);
            continue;
        }
        const std::vector<int32_t> codes = playedSince();
        if (c.firstCode < 0) {
            EXPECT_EQ(codes, std::vector<int32_t>{}) << "heard after Stop";
            return;
        }
        ASSERT_FALSE(codes.empty());
        EXPECT_NEAR(codes.front(), c.firstCode, 2) << ::testing::PrintToString(codes);
        for (int32_t code : codes)
            EXPECT_TRUE(code >= c.firstCode - 2 && code < c.firstCode + 1000)
                << "heard " << code << " after the command: " << ::testing::PrintToString(codes);
        for (const fixtures::PlayedBuffer& b : fixtures::PlayedBuffers()) {
            if (b.heardAt > done) {
                EXPECT_EQ(b.streamName, c.heardAs) << "heard " << b.firstMs;
            }
        }
        return;
    }
    missed.Judge("the command was never given while the first track's tail still sounded");
}

INSTANTIATE_TEST_SUITE_P(Gst, TailCommandTest, ::testing::ValuesIn(TailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a next track given too close to the end (the GStreamer component) ----

// A sound server reads a few milliseconds ahead of what it plays, so a track's first sample is
// lost unless it reaches the server before then. The next track played 15 ms or more before the
// last sample of the track before is heard joins right behind that sample; played closer, it
// cannot get there in time, so it starts on its own, its first sample due 10 ms or more after it
// was given: whole, after a short gap. The same holds for a file told ahead that close to the end
// and opened by the window later.
struct LateNextCase {
    const char* name;
    int32_t leftMs;  // of the track before still to be heard when the next one is given
    bool toldAhead;  // given by telling the file (opened and played 200 ms later), not by Play
    bool joins;
};

const LateNextCase LateNextCases[] = {
    {"PlayedWith20MsLeftJoins", 20, false, true},
    {"PlayedWith5MsLeftStartsWhole", 5, false, false},
    {"ToldWith5MsLeftStartsWhole", 5, true, false},
};

void PrintTo(const LateNextCase& c, std::ostream* out) { *out << c.name; }

class LateNextTest : public ::testing::TestWithParam<LateNextCase> {};

TEST_P(LateNextTest, NextTrackGivenNearTheEndJoinsOrStartsWhole) {
    const LateNextCase& c = GetParam();
    // For the join to be judged, the output must have decided with 15 ms and a bit still to come.
    constexpr uint64_t JoinEdgeNs = 16'000'000;
    // Judged by the Open at the end report alone: the Play comes at the moment.
    MissedTries missed;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        TailSession s;
        const uint64_t started = fixtures::SinkClockNow();
        auto playedSince = [started] {
            std::vector<fixtures::PlayedBuffer> buffers = fixtures::PlayedBuffers();
            std::erase_if(buffers, [started](const auto& b) { return b.heardAt < started; });
            return buffers;
        };
        bool reported = false;
        s.player.OnNotify = [&](NotifyResult r) { reported = r == NotifyResult::Successful; };
        s.Open(s.first);
        s.player.SetPosition(TailFromMs);
        s.player.Play();
        ASSERT_TRUE(fixtures::WaitUntil([&] { return reported; }, SlackMs, "the end report"));
        const fixtures::WorkClock opening;
        if (!c.toldAhead) s.Open(s.next);
        const fixtures::WorkTime opened = opening.Elapsed();
        // The tail's last sample is heard exactly its length after its first.
        const std::vector<fixtures::PlayedBuffer> tail = playedSince();
        const auto tailStart = std::ranges::find_if(
            tail, [](const fixtures::PlayedBuffer& b) { return b.firstMs == TailFromMs; });
        ASSERT_NE(tailStart, tail.end()) << "the tail's first sample was not played";
        const uint64_t tailEnd = tailStart->heardAt + uint64_t(TrackMs - TailFromMs) * 1'000'000;
        const uint64_t given = tailEnd - uint64_t(c.leftMs) * 1'000'000;
        if (fixtures::SinkClockNow() > given) {  // held up past the moment
            missed.Note(opened);
            continue;
        }
        // Awaited on the sink's clock, to the microsecond.
        while (fixtures::SinkClockNow() < given) {
        }
        const uint64_t before = fixtures::SinkClockNow();
        if (c.toldAhead)
            s.player.SetNextFile(s.next);
        else
            s.player.Play();
        const uint64_t after = fixtures::SinkClockNow();
        if (after >= tailEnd || (c.joins && after + JoinEdgeNs > tailEnd)) {
            missed.Note(opened);
            continue;
        }
        if (c.toldAhead) {
            fixtures::PumpEventsFor(200);
            s.Open(s.next);
            s.player.Play();
        }
        ASSERT_TRUE(fixtures::WaitUntil(
            [&] {
                return std::ranges::any_of(
                    playedSince(), [](const auto& b) { return b.firstMs >= NextCode + 100; });
            },
            SlackMs, "100 ms of the next track"));
        const std::vector<fixtures::PlayedBuffer> played = playedSince();
        const auto next = std::ranges::find_if(
            played, [](const fixtures::PlayedBuffer& b) { return b.firstMs >= NextCode; });
        ASSERT_NE(next, played.end());
        EXPECT_EQ(next->firstMs, NextCode) << "the next track did not start at its first sample";
        if (c.joins) {
            EXPECT_EQ(next->heardAt, tailEnd)
                << "the next track did not follow the last sample: due "
                << (int64_t(next->heardAt) - int64_t(tailEnd)) / 1000 << " us after it";
            return;
        }
        EXPECT_GE(next->heardAt, tailEnd) << "the next track sounded over the tail";
        EXPECT_GE(next->heardAt, before + 10'000'000)
            << "the next track's first sample was due "
            << (int64_t(next->heardAt) - int64_t(before)) / 1000
            << " us after it was given: a sound server that reads 10 ms ahead loses it";
        return;
    }
    missed.Judge("the next track was never given " + std::to_string(c.leftMs) +
                 " ms before the track's last sample was heard");
}

INSTANTIATE_TEST_SUITE_P(Gst, LateNextTest, ::testing::ValuesIn(LateNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
