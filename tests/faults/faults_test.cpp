// Faults from outside while a track plays: the sound server goes away and comes back, the playing
// file is deleted or cut short. Nothing may crash or freeze, the user hears of the failure, and
// the playlist goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QListWidget>

#include "RealFormRig.h"

namespace {

using std::chrono::seconds;

// A PulseAudio server of the test's own, with a null sink only, on a socket in a temporary
// directory. The test process's sound clients are pointed at it.
class SoundServer {
  public:
    explicit SoundServer(const fixtures::TempDir& dir)
        : runtime_(dir.Path("pulse")), socket_(runtime_ + "/native") {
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

    std::string runtime_, socket_;
    QProcess server_;
};

TEST(Faults, SoundServerGoesAwayWhilePlayingAndComesBack) {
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

struct FileFault {
    const char* name;
    std::function<void(const std::string&)> apply;
};

const FileFault FileFaults[] = {
    {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }},
    {"cut to its header", [](const std::string& path) { ::truncate(path.c_str(), 44); }},
    {"cut to a third", [](const std::string& path) { ::truncate(path.c_str(), 44 + 8000 * 2); }},
    {"replaced by noise",
     [](const std::string& path) {
         std::string noise(200000, '\0');
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 >> 3);
         fixtures::WriteBytes(path, noise);
     }},
};

class PlayingFileFault : public ::testing::TestWithParam<FileFault> {};

TEST_P(PlayingFileFault, MovesOnOrReports) {
    fixtures::TempDir dir;
    const std::string victim = dir.Path("victim.wav"), following = dir.Path("following.wav");
    fixtures::WriteToneWavMs(victim, 3000, {8000, 1, 16});
    fixtures::WriteToneWavMs(following, 3000, {8000, 1, 16});
    RealFormRig rig;
    rig.Add(victim);
    rig.Add(following);
    rig.form.Button3->click();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 300; }, 5000,
                                    "the track to play"));

    GetParam().apply(victim);
    {
        FreezeWatch watch(std::string("the window after the playing file was ") + GetParam().name,
                          seconds(60));
        EXPECT_TRUE(fixtures::WaitUntil(
            [&] { return rig.state.CurrentIndex == 1 || !rig.errors->Shown.empty(); }, 8000,
            "the player to move on or report"));
        EXPECT_TRUE(RealFormRig::EventLoopAnswers());
    }
    if (!rig.errors->Shown.empty()) {
        std::printf("[ message  ] %s: \"%s\"\n", GetParam().name, rig.LastError().c_str());
        EXPECT_NE(rig.LastError(), "");
    }
    EXPECT_EQ(rig.state.TrackCount, 2);
    // Whatever happened, the following track plays on Next or has started already.
    if (rig.state.CurrentIndex != 1) rig.form.Button6->click();
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.player->FileName, following);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
}

INSTANTIATE_TEST_SUITE_P(Faults, PlayingFileFault, ::testing::ValuesIn(FileFaults),
                         [](const ::testing::TestParamInfo<FileFault>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
