// The desktop's media keys and player controls (MPRIS): which handler each D-Bus method runs, and
// what the properties and their change reports say. The methods and properties are reached by
// name through the adaptors' meta-objects, as Qt's D-Bus binding reaches them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusObjectPath>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <limits>

#include "FormRig.h"
#include "PlaybackFaults.h"
#include "RealFormRig.h"
#include "app/MprisService.h"
#include "app/OutsideFileCheck.h"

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
    WindowFace face{rig.form, rig.state};
    MprisService service{face, QStringLiteral("Tunes")};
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
        // Previous before any track was chosen has no line to go back to.
        CommandCase{"EmptyPrevious", Before::EmptyPlaylist, "Previous", None, {}},
        CommandCase{"UnloadedPrevious", Before::NothingLoaded, "Previous", None, {}},
        // From the first track, the last: b.
        CommandCase{"PlayingPrevious",
                    Before::Playing,
                    "Previous",
                    {"Stop", "SetPosition 0", "Open /m/b.wav", "Play"},
                    {}},
        CommandCase{"PausedPrevious", Before::Paused, "Previous", {"Open /m/b.wav", "Play"}, {}},
        CommandCase{"StoppedPrevious", Before::Stopped, "Previous", {"Open /m/b.wav", "Play"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PreviousCase {
    const char* name;
    bool random;   // the order drawn is c, a, b
    bool repeat;   // checked once Next has moved on
    int nexts;     // Next pressed this often after Play
    int heardMs;   // then this much of the track heard
    Before after;  // and the track left playing, paused or stopped
    Commands commands;
    int32_t currentIndex;  // the play position afterwards
};
void PrintTo(const PreviousCase& c, std::ostream* out) { *out << c.name; }

class MediaKeyPrevious : public MediaKeys, public ::testing::WithParamInterface<PreviousCase> {};

// Previous plays the position before the current one of the play sequence, the last before the
// first, as Next would have chosen it; past the first 3 s of a track it plays that track from its
// start instead, as a press at the bar's start does.
TEST_P(MediaKeyPrevious, GoesBackOneOrToTheStart) {
    const PreviousCase& c = GetParam();
    for (const char* name : {"a.mp3", "b.wav", "c.mp3"})
        rig.AddTrack(std::string("/m/") + name, 10000);
    rig.generator.Draws = {2, 0, 0};
    rig.form.CheckBox1->setChecked(c.random);
    rig.form.Button3->click();
    for (int i = 0; i < c.nexts; ++i) rig.form.Button6->click();
    rig.form.CheckBox2->setChecked(c.repeat);
    rig.Advance(c.heardMs);
    if (c.after == Before::Paused) rig.form.Button4->click();
    if (c.after == Before::Stopped) rig.form.Button5->click();
    rig.TakeCommands();
    EXPECT_TRUE(Property("CanGoPrevious").toBool());
    Call("Previous");
    EXPECT_EQ(rig.TakeCommands(), c.commands);
    EXPECT_EQ(rig.state.CurrentIndex, c.currentIndex);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_TRUE(rig.errors->Shown.empty());
    EXPECT_EQ(rig.form.NestedHandlerEntries(), 0);
}

Commands BackTo(const char* name, bool playing = true) {
    Commands commands{"Open /m/" + std::string(name), "Play"};
    if (playing) commands.insert(commands.begin(), {"Stop", "SetPosition 0"});
    return commands;
}
const Commands FromTheStart{"Pause", "SetPosition 0", "Play"};

INSTANTIATE_TEST_SUITE_P(
    Methods, MediaKeyPrevious,
    ::testing::Values(
        PreviousCase{"EarlyInTheSecond", false, false, 1, 2000, Before::Playing, BackTo("a.mp3"),
                     0},
        PreviousCase{"AtThreeSeconds", false, false, 1, 3000, Before::Playing, BackTo("a.mp3"), 0},
        PreviousCase{"PastThreeSeconds", false, false, 1, 3001, Before::Playing, FromTheStart, 1},
        PreviousCase{"PausedPastThreeSeconds",
                     false,
                     false,
                     1,
                     5000,
                     Before::Paused,
                     {"Resume", "SetPosition 0", "Play"},
                     1},
        // Stop has gone back to the start: the track before.
        PreviousCase{"StoppedPastThreeSeconds", false, false, 1, 5000, Before::Stopped,
                     BackTo("a.mp3", false), 0},
        PreviousCase{"FromTheFirst", false, false, 0, 1000, Before::Playing, BackTo("c.mp3"), 2},
        PreviousCase{"FromTheLast", false, false, 2, 1000, Before::Playing, BackTo("b.wav"), 1},
        // c, a, b: from a (position 1) to c, from c (position 0) to b.
        PreviousCase{"Random", true, false, 1, 1000, Before::Playing, BackTo("c.mp3"), 0},
        PreviousCase{"RandomFromTheFirst", true, false, 0, 1000, Before::Playing, BackTo("b.wav"),
                     2},
        // Repeat holds a track at its end, not against Previous.
        PreviousCase{"Repeat", false, true, 1, 1000, Before::Playing, BackTo("a.mp3"), 0},
        PreviousCase{"RepeatFromTheFirst", false, true, 0, 1000, Before::Playing, BackTo("c.mp3"),
                     2}),
    [](const auto& info) { return std::string(info.param.name); });

// After Previous the play sequence goes on from where it went back to, repeat included.
TEST_F(MediaKeys, PlayingGoesOnFromThePreviousTrack) {
    for (const char* name : {"a.mp3", "b.wav", "c.mp3"})
        rig.AddTrack(std::string("/m/") + name, 2000);
    rig.form.Button3->click();
    Call("Previous");  // c
    rig.Advance(2000);
    EXPECT_EQ(rig.player->FileName, "/m/a.mp3") << "after the last, the first";
    rig.form.CheckBox2->setChecked(true);
    Call("Previous");  // c again, held there by repeat
    rig.Advance(2000);
    EXPECT_EQ(rig.player->FileName, "/m/c.mp3");
    EXPECT_EQ(rig.state.CurrentIndex, 2);
}

// A file opened through the controls while a track plays is only appended: the sound goes on.
TEST_F(MediaKeys, OpenUriWhilePlayingAppendsWithoutInterrupting) {
    Prepare(Before::Playing);
    // As main.cpp joins them: the names checked on disk, then to the window.
    OutsideFileCheck check([this](const OutsideFiles& files) { rig.form.OpenFiles(files); });
    service.OnOpen = [&check](const OutsideNames& names) { check.Check(names); };
    rig.Advance(1000);
    rig.TakeCommands();
    ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "OpenUri",
                                          Q_ARG(QString, QStringLiteral("file:///m/c.mp3"))));
    fixtures::WaitUntil([this] { return rig.state.TrackCount == 3; }, 5000,
                        "the opened file to be listed");
    EXPECT_EQ(rig.TakeCommands(), None);
    EXPECT_EQ(Property("Position").toLongLong(), 1000000);
    EXPECT_EQ(rig.state.TrackCount, 3);
    EXPECT_EQ(rig.state.TrackPaths[2], "/m/c.mp3");
}

struct SeekCase {
    const char* name;
    Before before;
    // Seek by this offset, or, with a track id, SetPosition to it.
    qlonglong us;
    const char* trackId;
    Commands commands;
};
void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.name; }

class MediaKeySeek : public MediaKeys, public ::testing::WithParamInterface<SeekCase> {};

// A seek does what a press on the bar does at that place: pause (or resume), move, play, with
// the timer off meanwhile; clamped to the 2500 ms track. A stale track id or a position outside
// the track changes nothing.
TEST_P(MediaKeySeek, JumpsAsAPressOnTheBar) {
    const SeekCase& c = GetParam();
    Prepare(c.before);
    rig.Advance(1000);
    rig.TakeCommands();
    QSignalSpy seeked(&service, &MprisService::Seeked);
    if (c.trackId) {
        ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "SetPosition",
                                              Q_ARG(QDBusObjectPath, QDBusObjectPath(c.trackId)),
                                              Q_ARG(qlonglong, c.us)));
    } else {
        ASSERT_TRUE(QMetaObject::invokeMethod(Player(), "Seek", Q_ARG(qlonglong, c.us)));
    }
    EXPECT_EQ(rig.TakeCommands(), None) << "the call is answered before the jump";
    FormRig::RunEvents();
    EXPECT_EQ(rig.TakeCommands(), c.commands);
    EXPECT_TRUE(rig.errors->Shown.empty());
    if (c.commands.empty()) {
        EXPECT_EQ(seeked.count(), 0);
        return;
    }
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    ASSERT_EQ(seeked.count(), 1);
    // Seeked says where the jump went: where the player plays from now (a jump to the end
    // starts the track again).
    EXPECT_EQ(seeked.at(0).at(0).toLongLong(), qlonglong(rig.player->GetPosition()) * 1000);
    EXPECT_EQ(rig.timer->MsUntilTick(), 1000) << "the timer starts a fresh second at the jump";
}

// What the player receives for a jump to `ms`: the pause (or resume, or nothing when stopped),
// the move, the play.
Commands JumpCommands(int ms, const char* first = "Pause") {
    Commands commands{"SetPosition " + std::to_string(ms), "Play"};
    if (first) commands.insert(commands.begin(), first);
    return commands;
}

INSTANTIATE_TEST_SUITE_P(
    Methods, MediaKeySeek,
    ::testing::Values(
        SeekCase{"PlayingSeek", Before::Playing, 500000, nullptr, JumpCommands(1500)},
        SeekCase{"PlayingSeekBack", Before::Playing, -700000, nullptr, JumpCommands(300)},
        SeekCase{"PausedSeek", Before::Paused, 250000, nullptr, JumpCommands(250, "Resume")},
        SeekCase{"StoppedSeek", Before::Stopped, 1200000, nullptr, JumpCommands(1200, nullptr)},
        SeekCase{"BeforeTheStart", Before::Playing, -5000000, nullptr, JumpCommands(0)},
        SeekCase{"PastTheEnd", Before::Playing, 5000000, nullptr, JumpCommands(2500)},
        SeekCase{"FarPastTheEnd", Before::Playing, std::numeric_limits<qlonglong>::max(), nullptr,
                 JumpCommands(2500)},
        SeekCase{"FarBeforeTheStart", Before::Playing, std::numeric_limits<qlonglong>::min(),
                 nullptr, JumpCommands(0)},
        SeekCase{"NothingLoaded", Before::NothingLoaded, 500000, nullptr, None},
        SeekCase{"EmptyPlaylist", Before::EmptyPlaylist, 500000, nullptr, None},
        SeekCase{"SetPosition", Before::Playing, 2000000, "/svirac/track/0", JumpCommands(2000)},
        SeekCase{"SetPositionRounds", Before::Playing, 2000600, "/svirac/track/0",
                 JumpCommands(2001)},
        SeekCase{"SetPositionStaleTrack", Before::Playing, 2000000, "/svirac/track/1", None},
        SeekCase{"SetPositionNegative", Before::Playing, -1, "/svirac/track/0", None},
        SeekCase{"SetPositionPastTheEnd", Before::Playing, 2500001, "/svirac/track/0", None},
        SeekCase{"SetPositionNothingLoaded", Before::NothingLoaded, 0, "/svirac/track/0", None}),
    [](const auto& info) { return std::string(info.param.name); });

// Seeked follows every jump that playing on does not explain: a press on the bar too, not the
// timer's ticks, a track change or a pause.
TEST_F(MediaKeys, SeekedFollowsEveryJump) {
    Prepare(Before::Playing);
    QSignalSpy seeked(&service, &MprisService::Seeked);
    rig.Advance(1000);
    rig.form.Button4->click();
    rig.form.Button4->click();
    EXPECT_EQ(seeked.count(), 0);
    rig.form.ProgressBar1->OnMouseDown(rig.form.ProgressBar1->width() / 2);  // to 1245 of 2500
    ASSERT_EQ(seeked.count(), 1);
    EXPECT_EQ(seeked.at(0).at(0).toLongLong(), 1245000);
    rig.Advance(1300);  // the track ends; the next one starts
    rig.form.Button6->click();
    EXPECT_EQ(seeked.count(), 1);
    // A press before any track is loaded fails: no jump.
    FormRig empty;
    WindowFace emptyFace{empty.form, empty.state};
    MprisService emptyService{emptyFace, QStringLiteral("Tunes")};
    QSignalSpy none(&emptyService, &MprisService::Seeked);
    empty.form.ProgressBar1->OnMouseDown(10);
    EXPECT_EQ(empty.errors->Shown, std::vector<QString>{"No MCI device open"});
    EXPECT_EQ(none.count(), 0);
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
    for (const char* method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
        Call(method);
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
    EXPECT_TRUE(Property("CanGoPrevious").toBool()) << "a track has been chosen";
    rig.Advance(1200);
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(Property("Position").toLongLong(), 1200000);
    EXPECT_EQ(Metadata(),
              (QVariantMap{
                  {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/svirac/track/0"))},
                  {"xesam:title", "a.mp3"},
                  {"xesam:url", "file:///m/a.mp3"},
                  {"mpris:length", qlonglong{2500000}},
              }));
    EXPECT_TRUE(Property("CanSeek").toBool()) << "a track is open";

    rig.form.Button4->click();
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Paused");
    rig.form.Button6->click();
    EXPECT_EQ(Metadata()["mpris:trackid"].value<QDBusObjectPath>().path(), "/svirac/track/1");
    EXPECT_EQ(Metadata()["xesam:title"].toString(), rig.form.ListBox1->item(1)->text());
    EXPECT_EQ(Metadata()["mpris:length"].toLongLong(), 1500000);
    EXPECT_EQ(Metadata()["xesam:url"].toString(),
              "file:///home/ana/Glazba%20i%20ples/%C5%A0eva,%20%C4%8Duj.mp3");
    rig.form.Button5->click();
    EXPECT_EQ(Property("PlaybackStatus").toString(), "Stopped");
    EXPECT_EQ(Metadata()["xesam:title"].toString(), "Ševa, čuj.mp3")
        << "a stopped track stays loaded";
    EXPECT_TRUE(Property("CanSeek").toBool());
    EXPECT_TRUE(Property("CanGoPrevious").toBool()) << "stopped, a track is still chosen";
    rig.form.RemoveAllClick();
    EXPECT_FALSE(Property("CanGoPrevious").toBool()) << "the list is empty";
}

// The location is the path's own bytes, percent-encoded where a URI needs it: a name that is not
// valid UTF-8 (Latin-1 "café") keeps its bytes instead of becoming U+FFFD.
TEST_F(MediaKeys, UrlKeepsThePathsBytes) {
    const std::pair<std::string, const char*> cases[] = {
        {"/m/caf\xe9.mp3", "file:///m/caf%E9.mp3"},
        {"/m/Ševa, čuj.mp3", "file:///m/%C5%A0eva,%20%C4%8Duj.mp3"},
        {"/m/50% #1?[x]~.wav", "file:///m/50%25%20%231%3F%5Bx%5D~.wav"},
        {"/m/a+b=c;d:e@f&g$h!'(i)*.mp3", "file:///m/a+b=c;d:e@f&g$h!'(i)*.mp3"},
    };
    OutsideFiles files;
    for (const auto& [path, url] : cases) {
        rig.player->AddTrack(path, 2000);
        files.paths.push_back(path);
    }
    rig.form.OpenFiles(files);  // nothing plays: the first starts
    FormRig::RunEvents();
    for (const auto& [path, url] : cases) {
        ASSERT_EQ(rig.player->FileName, path);
        EXPECT_EQ(Metadata()["xesam:url"].toString().toStdString(), url) << path;
        rig.form.Button6->click();
    }
}

// The title comes from the tags where they give one, else it is the file name; artist and album
// only where the tags hold them.
TEST_F(MediaKeys, MetadataGivesTheTags) {
    rig.player->SetTags("/m/a.mp3", {"Kolo", {"Ana", "Čačak Brass"}, "Ravnica"});
    rig.player->SetTags("/m/b.wav", {"", {}, "Singles"});
    Prepare(Before::Playing);
    EXPECT_EQ(Metadata()["xesam:title"].toString(), "Kolo");
    EXPECT_EQ(Metadata()["xesam:artist"].toStringList(), (QStringList{"Ana", "Čačak Brass"}));
    EXPECT_EQ(Metadata()["xesam:album"].toString(), "Ravnica");
    rig.form.Button6->click();
    EXPECT_EQ(Metadata()["xesam:title"].toString(), "b.wav");
    EXPECT_FALSE(Metadata().contains("xesam:artist"));
    EXPECT_EQ(Metadata()["xesam:album"].toString(), "Singles");
    EXPECT_EQ(rig.form.ListBox1->item(0)->text(), "a.mp3") << "the list shows file names";
}

struct OptionCase {
    const char* name;
    const char* property;
    QVariant value;
    bool repeatBefore, randomBefore;
    bool repeatAfter, randomAfter;
};
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class MediaKeyOption : public MediaKeys, public ::testing::WithParamInterface<OptionCase> {};

// Setting LoopStatus or Shuffle sets the box on screen, and its click handler runs: the flag
// follows and a random order switched on is drawn afresh.
TEST_P(MediaKeyOption, SetsTheCheckBox) {
    const OptionCase& c = GetParam();
    Prepare(Before::Playing);
    rig.form.CheckBox2->setChecked(c.repeatBefore);
    rig.form.CheckBox1->setChecked(c.randomBefore);
    rig.generator.Bounds.clear();
    ASSERT_TRUE(Player()->setProperty(c.property, c.value));
    EXPECT_EQ(rig.form.CheckBox2->isChecked(), c.repeatAfter);
    EXPECT_EQ(rig.state.RepeatTrack, c.repeatAfter);
    EXPECT_EQ(rig.form.CheckBox1->isChecked(), c.randomAfter);
    EXPECT_EQ(rig.state.RandomOrder, c.randomAfter);
    EXPECT_EQ(!rig.generator.Bounds.empty(), c.randomAfter && !c.randomBefore)
        << "the order is drawn when the option goes on";
    EXPECT_EQ(Property("LoopStatus").toString(), c.repeatAfter ? "Track" : "Playlist");
    EXPECT_EQ(Property("Shuffle").toBool(), c.randomAfter);
    EXPECT_EQ(rig.TakeCommands(), None);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, MediaKeyOption,
    ::testing::Values(OptionCase{"LoopTrack", "LoopStatus", "Track", false, false, true, false},
                      OptionCase{"LoopPlaylist", "LoopStatus", "Playlist", true, true, false, true},
                      OptionCase{"LoopNone", "LoopStatus", "None", true, false, false, false},
                      OptionCase{"LoopUnknown", "LoopStatus", "Often", true, false, true, false},
                      OptionCase{"ShuffleOn", "Shuffle", true, true, false, true, true},
                      OptionCase{"ShuffleOff", "Shuffle", false, false, true, false, false},
                      OptionCase{"ShuffleAgain", "Shuffle", true, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// While the file dialog or an error box is up the boxes cannot be clicked: nor set from the bus.
TEST_F(MediaKeys, OptionsWaitOutAModalWindow) {
    QDialog box(&rig.form);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    Player()->setProperty("LoopStatus", "Track");
    Player()->setProperty("Shuffle", true);
    EXPECT_FALSE(rig.form.CheckBox2->isChecked());
    EXPECT_FALSE(rig.form.CheckBox1->isChecked());
    box.hide();
    Player()->setProperty("Shuffle", true);
    EXPECT_TRUE(rig.form.CheckBox1->isChecked());
}

// A click on a box, as a change from the bus, is reported with the option's new value.
TEST_F(MediaKeys, OptionChangesAreReported) {
    QSignalSpy reports(&service, &MprisService::PlayerPropertiesChanged);
    rig.form.CheckBox2->click();
    rig.form.CheckBox1->click();
    Player()->setProperty("LoopStatus", "None");
    Player()->setProperty("Shuffle", false);
    ASSERT_EQ(reports.count(), 4);
    EXPECT_EQ(reports.at(0).at(0).toMap(), (QVariantMap{{"LoopStatus", "Track"}}));
    EXPECT_EQ(reports.at(1).at(0).toMap(), (QVariantMap{{"Shuffle", true}}));
    EXPECT_EQ(reports.at(2).at(0).toMap(), (QVariantMap{{"LoopStatus", "Playlist"}}));
    EXPECT_EQ(reports.at(3).at(0).toMap(), (QVariantMap{{"Shuffle", false}}));
}

// A track that cannot be opened leaves nothing loaded: no metadata, status Stopped.
TEST_F(MediaKeys, FailedOpenLeavesNoTrack) {
    rig.AddTrack("/m/a.mp3", 2500);
    rig.player->FailOpen("/m/broken.mp3", "The file cannot be played");
    rig.chooser->Answers.push_back("/m/broken.mp3");
    rig.form.Button1->click();
    rig.form.Button3->click();
    Call("Next");
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"broken.mp3: The file cannot be played"});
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
    EXPECT_EQ(keys(taken[0]),
              (QStringList{"CanGoPrevious", "CanSeek", "Metadata", "PlaybackStatus"}));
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
    WindowFace face{rig.form, rig.state};
    MprisService service{face, QStringLiteral("svirac")};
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
