// The desktop's media keys and player controls (MPRIS): which handler each D-Bus method runs, and
// what the properties and their change reports say. The methods and properties are reached by
// name through the adaptors' meta-objects, as Qt's D-Bus binding reaches them.
#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "FormRig.h"
#include "PlaybackFaults.h"
#include "RealFormRig.h"
#include "app/MprisService.h"

namespace {

using Commands = std::vector<std::string>;

enum class Before { EmptyPlaylist, NothingLoaded, Playing, Paused, Stopped };

// A window with two tracks (unless the playlist stays empty), brought into a state by its buttons.
class MediaKeys : public ::testing::Test {
  protected:
    void Prepare(Before before) {
        if (before == Before::EmptyPlaylist) return;
        rig.AddTrack("/m/a.mp3", 2500);
        rig.AddTrack("/m/b.wav", 1500);
        if (before != Before::NothingLoaded) rig.form.Button3->click();
        if (before == Before::Paused) rig.form.Button4->click();
        if (before == Before::Stopped) rig.form.Button5->click();
        FormRig::RunEvents();
        rig.TakeCommands();
    }
    QObject* Adaptor(const char* interface) {
        for (auto* adaptor : service.findChildren<QDBusAbstractAdaptor*>()) {
            const QMetaObject* meta = adaptor->metaObject();
            if (QString::fromLatin1(
                    meta->classInfo(meta->indexOfClassInfo("D-Bus Interface")).value()) ==
                QLatin1String(interface)) {
                return adaptor;
            }
        }
        return nullptr;
    }
    QObject* Player() { return Adaptor("org.mpris.MediaPlayer2.Player"); }
    // Calls a method as a D-Bus call does, then lets the event loop run what it handed on.
    void Call(const char* method) {
        ASSERT_TRUE(QMetaObject::invokeMethod(Player(), method)) << method;
        FormRig::RunEvents();
    }
    QVariant Property(const char* name) { return Player()->property(name); }
    QVariantMap Metadata() { return Property("Metadata").toMap(); }

    FormRig rig;
    MprisService service{rig.form, rig.state, QStringLiteral("Tunes")};
};

struct CommandCase {
    const char* name;
    Before before;
    const char* method;
    Commands commands;  // what the player receives
    std::vector<QString> errors;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class MediaKeyCommand : public MediaKeys, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MediaKeyCommand, RunsTheButtonsHandler) {
    const CommandCase& c = GetParam();
    Prepare(c.before);
    Call(c.method);
    EXPECT_EQ(rig.TakeCommands(), c.commands);
    EXPECT_EQ(rig.errors->Shown, c.errors);
    EXPECT_EQ(rig.form.NestedHandlerEntries(), 0);
}

const Commands None;
const Commands StartFirst{"Open /m/a.mp3", "Play", "Play"};  // Play with no track chosen yet
const Commands StopAndRewind{"Stop", "SetPosition 0"};

INSTANTIATE_TEST_SUITE_P(
    Methods, MediaKeyCommand,
    ::testing::Values(
        // With an empty playlist the transport buttons are disabled: nothing happens.
        CommandCase{"EmptyPlay", Before::EmptyPlaylist, "Play", None, {}},
        CommandCase{"EmptyPause", Before::EmptyPlaylist, "Pause", None, {}},
        CommandCase{"EmptyPlayPause", Before::EmptyPlaylist, "PlayPause", None, {}},
        CommandCase{"EmptyStop", Before::EmptyPlaylist, "Stop", None, {}},
        CommandCase{"EmptyNext", Before::EmptyPlaylist, "Next", None, {}},
        CommandCase{"UnloadedPlay", Before::NothingLoaded, "Play", StartFirst, {}},
        CommandCase{"UnloadedPause", Before::NothingLoaded, "Pause", None, {}},
        CommandCase{"UnloadedPlayPause", Before::NothingLoaded, "PlayPause", StartFirst, {}},
        // Stop, as its button, needs a loaded track: the same error, in the same box.
        CommandCase{
            "UnloadedStop", Before::NothingLoaded, "Stop", {"Stop"}, {"No MCI device open"}},
        CommandCase{"UnloadedNext", Before::NothingLoaded, "Next", {"Open /m/a.mp3", "Play"}, {}},
        CommandCase{"PlayingPlay", Before::Playing, "Play", None, {}},
        CommandCase{"PlayingPause", Before::Playing, "Pause", {"Pause"}, {}},
        CommandCase{"PlayingPlayPause", Before::Playing, "PlayPause", {"Pause"}, {}},
        CommandCase{"PlayingStop", Before::Playing, "Stop", StopAndRewind, {}},
        CommandCase{"PlayingNext",
                    Before::Playing,
                    "Next",
                    {"Stop", "SetPosition 0", "Open /m/b.wav", "Play"},
                    {}},
        CommandCase{"PausedPlay", Before::Paused, "Play", {"Resume"}, {}},
        CommandCase{"PausedPause", Before::Paused, "Pause", None, {}},
        CommandCase{"PausedPlayPause", Before::Paused, "PlayPause", {"Resume"}, {}},
        CommandCase{"PausedStop", Before::Paused, "Stop", StopAndRewind, {}},
        CommandCase{"PausedNext", Before::Paused, "Next", {"Open /m/b.wav", "Play"}, {}},
        CommandCase{"StoppedPlay", Before::Stopped, "Play", {"Play"}, {}},
        CommandCase{"StoppedPause", Before::Stopped, "Pause", None, {}},
        CommandCase{"StoppedPlayPause", Before::Stopped, "PlayPause", {"Play"}, {}},
        // The player has no previous track and no seeking from outside.
        CommandCase{"PlayingPrevious", Before::Playing, "Previous", None, {}},
        CommandCase{"PausedPrevious", Before::Paused, "Previous", None, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Seek, SetPosition and OpenUri take arguments; they do nothing either.
TEST_F(MediaKeys, SeekSetPositionAndOpenUriDoNothing) {
    Prepare(Before::Playing);
    rig.Advance(1000);
    rig.TakeCommands();
    ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "Seek", Q_ARG(qlonglong, 500000)));
    ASSERT_TRUE(QMetaObject::invokeMethod(
        Player(), "SetPosition", Q_ARG(QDBusObjectPath, QDBusObjectPath("/svirac/track/0")),
        Q_ARG(qlonglong, 0)));
    ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "OpenUri",
                                          Q_ARG(QString, QStringLiteral("file:///m/c.mp3"))));
    FormRig::RunEvents();
    EXPECT_EQ(rig.TakeCommands(), None);
    EXPECT_EQ(Property("Position").toLongLong(), 1000000);
    EXPECT_EQ(rig.state.TrackCount, 2);
}

// The call returns before the command runs: a caller never waits on an error box's OK.
TEST_F(MediaKeys, CommandRunsFromTheEventLoopAfterTheCall) {
    Prepare(Before::NothingLoaded);
    ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "Stop"));
    EXPECT_EQ(rig.TakeCommands(), None);
    EXPECT_TRUE(rig.errors->Shown.empty());
    FormRig::RunEvents();
    EXPECT_EQ(rig.TakeCommands(), Commands{"Stop"});
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"No MCI device open"});
}

// While the file dialog or an error box is up the buttons cannot be pressed, nor can the keys.
TEST_F(MediaKeys, TransportWaitsOutAModalWindow) {
    Prepare(Before::Playing);
    QDialog box(&rig.form);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    for (const char* method : {"Play", "Pause", "PlayPause", "Stop", "Next"}) Call(method);
    EXPECT_EQ(rig.TakeCommands(), None);
    box.hide();
    Call("Pause");
    EXPECT_EQ(rig.TakeCommands(), Commands{"Pause"});
}

TEST_F(MediaKeys, PropertiesFollowThePlayerAndThePlaylist) {
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(Metadata().isEmpty());
    EXPECT_EQ(Property("Position").toLongLong(), 0);
    for (const char* name : {"CanGoNext", "CanPlay", "CanPause"}) {
        EXPECT_FALSE(Property(name).toBool()) << name << " with an empty playlist";
    }
    EXPECT_TRUE(Property("CanControl").toBool());

    rig.AddTrack("/m/a.mp3", 2500);
    rig.AddTrack("/home/ana/Glazba i ples/Ševa, čuj.mp3", 1500);
    for (const char* name : {"CanGoNext", "CanPlay", "CanPause"}) {
        EXPECT_TRUE(Property(name).toBool()) << name << " once a file is added";
    }
    for (const char* name : {"CanGoPrevious", "CanSeek"}) EXPECT_FALSE(Property(name).toBool());
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(Metadata().isEmpty()) << "nothing is loaded yet";

    rig.form.Button3->click();
    rig.Advance(1200);
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(Property("Position").toLongLong(), 1200000);
    EXPECT_EQ(Metadata(),
              (QVariantMap{
                  {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/svirac/track/0"))},
                  {"xesam:title", "a.mp3"},
                  {"mpris:length", qlonglong{2500000}},
              }));

    rig.form.Button4->click();
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Paused");
    rig.form.Button6->click();
    EXPECT_EQ(Metadata()["mpris:trackid"].value<QDBusObjectPath>().path(), "/svirac/track/1");
    EXPECT_EQ(Metadata()["xesam:title"].toString(), rig.form.ListBox1->item(1)->text());
    EXPECT_EQ(Metadata()["mpris:length"].toLongLong(), 1500000);
    rig.form.Button5->click();
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(Metadata()["xesam:title"].toString(), "Ševa, čuj.mp3")
        << "a stopped track stays loaded";
}

// A track that cannot be opened leaves nothing loaded: no metadata, status Stopped.
TEST_F(MediaKeys, FailedOpenLeavesNoTrack) {
    rig.AddTrack("/m/a.mp3", 2500);
    rig.player->FailOpen("/m/broken.mp3", "The file cannot be played");
    rig.chooser->Answers.push_back("/m/broken.mp3");
    rig.form.Button1->click();
    rig.form.Button3->click();
    Call("Next");
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"The file cannot be played"});
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_TRUE(Metadata().isEmpty());
}

TEST_F(MediaKeys, ApplicationIsTheProgramByItsTitle) {
    QObject* root = Adaptor("org.mpris.MediaPlayer2");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("Identity").toString(), "Tunes");
    EXPECT_EQ(root->property("DesktopEntry").toString(), "svirac");
    EXPECT_TRUE(root->property("CanQuit").toBool());
    EXPECT_TRUE(root->property("CanRaise").toBool());
    EXPECT_FALSE(root->property("HasTrackList").toBool());
}

TEST_F(MediaKeys, RaiseShowsAMinimizedWindow) {
    rig.form.showMinimized();
    ASSERT_TRUE(QMetaObject::invokeMethod(Adaptor("org.mpris.MediaPlayer2"), "Raise"));
    FormRig::RunEvents();
    EXPECT_TRUE(rig.form.isVisible());
    EXPECT_FALSE(rig.form.isMinimized());
}

// Every change of status or track is reported once, with exactly what changed.
TEST_F(MediaKeys, ChangesAreReportedAfterEachEvent) {
    QSignalSpy reports(&service, &MprisService::PlayerPropertiesChanged);
    auto takeReports = [&reports] {
        std::vector<QVariantMap> taken;
        for (const QList<QVariant>& report : reports) taken.push_back(report.at(0).toMap());
        reports.clear();
        return taken;
    };
    auto keys = [](const QVariantMap& report) { return report.keys(); };

    rig.AddTrack("/m/a.mp3", 2000);
    auto taken = takeReports();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (QVariantMap{{"CanGoNext", true}, {"CanPause", true}, {"CanPlay", true}}));
    rig.AddTrack("/m/b.wav", 1000);
    EXPECT_TRUE(takeReports().empty()) << "a second file changes nothing that is reported";

    Call("Play");
    taken = takeReports();
    ASSERT_EQ(taken.size(), 1u) << "Play runs Next and Play inside: one report";
    EXPECT_EQ(keys(taken[0]), (QStringList{"Metadata", "PlaybackStatus"}));
    EXPECT_EQ(taken[0]["PlaybackStatus"].toString(), "Playing");
    EXPECT_EQ(taken[0]["Metadata"].toMap()["xesam:title"].toString(), "a.mp3");

    rig.Advance(1000);
    EXPECT_TRUE(takeReports().empty()) << "the timer's tick changes neither status nor track";

    rig.Advance(1000);  // a ends; its notification runs Next
    taken = takeReports();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(keys(taken[0]), QStringList{"Metadata"});
    EXPECT_EQ(taken[0]["Metadata"].toMap()["xesam:title"].toString(), "b.wav");

    rig.form.Button4->click();
    taken = takeReports();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (QVariantMap{{"PlaybackStatus", "Paused"}}));
    rig.form.Button5->click();
    taken = takeReports();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], (QVariantMap{{"PlaybackStatus", "Stopped"}}));
}

// Next from the desktop, after a pause and a resume from the desktop, on the real player: the
// output's stream fails as the next track starts, while the sound server still answers (as
// pulsesink's does now and then on a busy machine). That track plays on; the failure neither
// skips it nor takes the window back to the track that Next left.
TEST(MediaKeysOnTheRealPlayer, NextHoldsWhenTheOutputFailsAsTheTrackStarts) {
    fixtures::TempDir dir;
    fixtures::RegisterTestSink();
    RealFormRig rig("sviracsink");
    const std::string first = dir.Path("a.wav"), second = dir.Path("b.wav");
    fixtures::WriteTimeCodeWav(first, 8000);
    fixtures::WriteTimeCodeWav(second, 4000);
    rig.Add(first);
    rig.Add(second);
    MprisService service{rig.form, rig.state, QStringLiteral("svirac")};
    QObject* player = nullptr;
    for (auto* adaptor : service.findChildren<QDBusAbstractAdaptor*>()) {
        if (adaptor->metaObject()->indexOfMethod("PlayPause()") >= 0) player = adaptor;
    }
    ASSERT_NE(player, nullptr);
    auto call = [&](const char* method) {
        ASSERT_TRUE(QMetaObject::invokeMethod(player, method)) << method;
        ASSERT_TRUE(RealFormRig::EventLoopAnswers());
    };
    auto playsOnTo = [&](int32_t positionMs) {
        return fixtures::WaitUntil([&] { return rig.player->GetPosition() >= positionMs; }, 10000,
                                   "the track to play to " + std::to_string(positionMs) + " ms");
    };

    call("PlayPause");
    ASSERT_TRUE(playsOnTo(300));
    call("Pause");
    const int32_t paused = rig.player->GetPosition();
    call("Play");
    ASSERT_TRUE(playsOnTo(paused + 200));
    call("Next");
    fixtures::FailOutputStreamAtNextBuffer();
    ASSERT_EQ(rig.state.CurrentIndex, 1);
    const int outputs = fixtures::SinksMade();
    ASSERT_TRUE(fixtures::WaitUntil([&] { return fixtures::SinksMade() > outputs; }, 10000,
                                    "the output to be built afresh after its failure"));
    EXPECT_TRUE(playsOnTo(500));
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    EXPECT_EQ(rig.player->FileName, second);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    const int32_t position = rig.player->GetPosition();
    const int32_t sounding = fixtures::NextPlayedMs();
    EXPECT_GE(sounding, position - 100);
    EXPECT_LT(sounding, position + 600);
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{});
}

}  // namespace
