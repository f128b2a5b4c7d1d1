// Faults from outside while a track plays: the sound server goes away and comes back, the playing
// file is deleted, cut short or overwritten, playback breaks off. Nothing may crash or freeze,
// nothing is lost, and the playlist goes on: a lost output is reported when the next track cannot
// open, a playback error itself is never raised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QListWidget>
#include <QProcess>
#include <cstring>

#include "PlaybackFaults.h"
#include "RealFormRig.h"

namespace {

using std::chrono::seconds;

// The caller's sound server and GStreamer settings stay out: the default output must find the
// test's own server. GStreamer reads them at its first use, so they go before any.
const bool NoCallersSoundSettings = [] {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        if (name.rfind("PULSE_", 0) == 0 || name == "GST_PLUGIN_FEATURE_RANK")
            names.push_back(name);
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    return true;
}();

// A PulseAudio server of the test's own, with a null sink only, on a socket in a short temporary
// directory (a Unix socket's path must stay under 108 bytes). The test process's sound clients
// are pointed at it.
class SoundServer {
  public:
    explicit SoundServer(const fixtures::TempDir& dir)
        : runtime_(runtimeDir_.Path("pulse")), socket_(runtime_ + "/native") {
        QDir().mkpath(QString::fromStdString(runtime_));
        const std::string clientConfig = dir.Path("client.conf");
        fixtures::WriteBytes(clientConfig, "autospawn = no\n");
        qputenv("PULSE_SERVER", QByteArray::fromStdString("unix:" + socket_));
        qputenv("PULSE_CLIENTCONFIG", QByteArray::fromStdString(clientConfig));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(dir.Path("")));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
        env.insert("PULSE_RUNTIME_PATH", QString::fromStdString(runtime_));
        env.insert("PULSE_STATE_PATH", QString::fromStdString(dir.Path("pulse-state")));
        env.remove("DISPLAY");
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~SoundServer() {
        Kill();
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_CLIENTCONFIG");
    }

    void Start() {
        server_.start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "--disable-shm=yes", "-L", "module-null-sink sink_name=silence", "-L",
                       QString::fromStdString(
                           "module-native-protocol-unix auth-anonymous=1 socket=" + socket_)});
        ASSERT_TRUE(server_.waitForStarted(10000)) << "pulseaudio did not start";
        ASSERT_TRUE(fixtures::WaitUntil([this] { return Pactl({"info"}).has_value(); }, 10000,
                                        "the sound server to answer"))
            << server_.readAll().toStdString();
    }
    void Kill() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(5000);
        ::unlink(socket_.c_str());
    }
    // Playback streams that the server holds.
    int Streams() {
        const auto listed = Pactl({"list", "short", "sink-inputs"});
        return listed ? static_cast<int>(listed->count('\n')) : 0;
    }

  private:
    std::optional<QString> Pactl(const QStringList& args) {
        QProcess pactl;
        pactl.start("pactl", args);
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) return std::nullopt;
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }

    fixtures::TempDir runtimeDir_{"/tmp"};
    std::string runtime_, socket_;
    QProcess server_;
};

TEST(Faults, SoundServerGoesAwayWhilePlayingAndComesBack) {
    ASSERT_TRUE(NoCallersSoundSettings);
    fixtures::TempDir dir;
    SoundServer server(dir);
    server.Start();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> tracks;
    for (int i = 0; i < 3; ++i) {
        tracks.push_back(dir.Path("long " + std::to_string(i) + ".wav"));
        fixtures::WriteToneWavMs(tracks.back(), 20000, {8000, 1, 16});
    }

    RealFormRig rig("");  // the system's audio output, which is the test's server
    for (const std::string& track : tracks) rig.Add(track);
    rig.form.Button3->click();
    ASSERT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return server.Streams() > 0; }, 5000,
                                    "the track to play on the sound server"));

    server.Kill();
    {
        FreezeWatch watch("the window after the sound server went away", seconds(60));
        EXPECT_TRUE(RealFormRig::EventLoopAnswers());
        fixtures::PumpEventsFor(1500);
        // At the latest the next command tells the user.
        if (rig.errors->Shown.empty()) rig.form.Button3->click();
    }
    EXPECT_FALSE(rig.errors->Shown.empty())
        << "the user heard nothing of the lost output; the player is in mode "
        << int(rig.player->GetMode()) << " at " << rig.player->GetPosition() << " ms of entry "
        << rig.state.CurrentIndex;
    if (!rig.errors->Shown.empty()) {
        std::printf("[ message  ] output lost: \"%s\"\n", rig.LastError().c_str());
        EXPECT_NE(rig.LastError(), "");
        EXPECT_NE(rig.LastError(), "Unknown error code");
    }
    EXPECT_EQ(rig.state.TrackCount, 3);
    EXPECT_EQ(rig.form.ListBox1->count(), 3);

    server.Start();
    ASSERT_FALSE(HasFatalFailure());
    const size_t shown = rig.errors->Shown.size();
    {
        FreezeWatch watch("Next after the sound server came back", seconds(60));
        rig.form.Button6->click();
    }
    EXPECT_EQ(rig.errors->Shown.size(), shown) << "Next failed: " << rig.LastError();
    if (rig.errors->Shown.size() != shown) {
        // Whether a second try gets through tells a sticky failure from a one-off.
        rig.form.Button6->click();
        ADD_FAILURE() << "a second Next "
                      << (rig.errors->Shown.size() == shown + 1 ? "played"
                                                                : "failed too: " + rig.LastError());
    }
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_TRUE(fixtures::WaitUntil([&] { return server.Streams() > 0; }, 5000,
                                    "the track to play on the sound server again"));
}

// What the player does when the playing file changes under it.
enum class Outcome {
    PlaysOn,  // the open file stays readable to the end
    MovesOn,  // the track ends where the file now ends (or breaks off there); the next one plays
};

struct FileFault {
    const char* name;
    std::function<void(const std::string&)> apply;
    Outcome outcome;
};

const FileFault FileFaults[] = {
    {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }, Outcome::PlaysOn},
    {"cut to its header", [](const std::string& path) { ::truncate(path.c_str(), 44); },
     Outcome::MovesOn},
    {"cut to its first second",
     [](const std::string& path) { ::truncate(path.c_str(), 44 + 8000 * 2); }, Outcome::MovesOn},
    {"overwritten by two seconds of noise",
     [](const std::string& path) {
         std::string noise(8000 * 2 * 2, '\0');
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 >> 3);
         fixtures::WriteBytes(path, noise);
     },
     Outcome::MovesOn},
};

class PlayingFileFault : public ::testing::TestWithParam<FileFault> {};

// The victim lasts a minute, far longer than any wait here: only the fault can end it early.
TEST_P(PlayingFileFault, PlaysOnOrMovesOnWithoutAMessage) {
    const FileFault& fault = GetParam();
    fixtures::TempDir dir;
    const std::string victim = dir.Path("victim.wav"), following = dir.Path("following.wav");
    fixtures::WriteToneWavMs(victim, 60000, {8000, 1, 16});
    fixtures::WriteToneWavMs(following, 60000, {8000, 1, 16});
    RealFormRig rig;
    rig.Add(victim);
    rig.Add(following);
    rig.form.Button3->click();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 300; }, 5000,
                                    "the track to play"));

    fault.apply(victim);
    const int32_t faultAt = rig.player->GetPosition();
    {
        FreezeWatch watch(std::string("the window after the playing file was ") + fault.name,
                          seconds(60));
        if (fault.outcome == Outcome::PlaysOn) {
            EXPECT_TRUE(
                fixtures::WaitUntil([&] { return rig.player->GetPosition() > faultAt + 1500; },
                                    15000, "the track to play on"));
            EXPECT_EQ(rig.state.CurrentIndex, 0);
        } else {
            EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.state.CurrentIndex == 1; }, 15000,
                                            "the following track"));
            EXPECT_EQ(rig.player->FileName, following);
        }
        EXPECT_TRUE(RealFormRig::EventLoopAnswers());
    }
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{});
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_EQ(rig.state.TrackCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, PlayingFileFault, ::testing::ValuesIn(FileFaults),
                         [](const ::testing::TestParamInfo<FileFault>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Adds a tone track of `ms` twice: a track that ends early shows as the second entry playing.
void AddToneTwice(RealFormRig& rig, const fixtures::TempDir& dir, int32_t ms) {
    const std::string track = dir.Path("tone.wav");
    fixtures::WriteToneWavMs(track, ms, {8000, 1, 16});
    rig.Add(track);
    rig.Add(track);
}

// A playback error is never raised, so the user's next clicks cannot end a command early and leave
// the position timer running over a closed device, each tick raising "No MCI device open" again.
// After Stop and a jump the error's notification runs no Next: the broken track waits for Play.
TEST(Faults, PlaybackErrorAfterStopAndAJumpRaisesNothingAndPlaysOn) {
    fixtures::TempDir dir;
    fixtures::RegisterTestSink();
    RealFormRig rig("sviracsink");
    AddToneTwice(rig, dir, 30000);
    rig.form.Button3->click();
    rig.form.Button5->click();
    rig.form.ProgressBar1->OnMouseDown(0);
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 300; }, 5000,
                                    "the track to play"));
    ASSERT_TRUE(rig.form.Timer1->Enabled());

    fixtures::BreakPlaybackAtNextBuffer();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetMode() == PlayerMode::Stopped; },
                                    5000, "the break"));
    EXPECT_TRUE(RealFormRig::EventLoopAnswers());  // its notification is handled
    rig.form.Button4->click();
    rig.form.Button3->click();
    const int32_t played = rig.form.ProgressBar1->Position();
    fixtures::WaitUntil(
        [&] {
            return rig.errors->Shown.size() >= 3 ||
                   rig.form.ProgressBar1->Position() > played + 1500;
        },
        10000, "two ticks of the timer");
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{});
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
}

// A sound server's stream clock now and then comes back from a flush years ahead and holds there.
// The track neither ends at once nor stops its position; the next flush builds the output afresh,
// on a sound clock.
TEST(Faults, OutputClockJumpingAheadNeitherEndsTheTrackNorStopsThePosition) {
    fixtures::TempDir dir;
    fixtures::RegisterTestSink();
    RealFormRig rig("sviracsink");
    AddToneTwice(rig, dir, 6000);
    rig.form.Button3->click();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 300; }, 5000,
                                    "the track to play"));

    const auto position = [&] { return rig.player->GetPosition(); };
    EXPECT_TRUE(fixtures::FollowsRealTime(
        [&] {
            fixtures::JumpOutputClockAhead();
            return position();
        },
        position, 1000, 100));
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);

    const int outputs = fixtures::SinksMade();
    rig.form.Button4->click();  // pause
    EXPECT_TRUE(fixtures::FollowsRealTime(
        [&] {
            const int32_t paused = position();
            rig.form.Button4->click();  // and on
            return paused;
        },
        position, 1000, 100));
    EXPECT_EQ(fixtures::SinksMade(), outputs + 1);
    EXPECT_EQ(rig.state.CurrentIndex, 0);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{});
}

}  // namespace
