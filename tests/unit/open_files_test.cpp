// Files that reach the player from outside its window (the command line, a second start, a drop,
// the media keys' OpenUri): one batch at a time through the add command's rules, on the scripted
// player; and how arguments, URIs and dropped folders become paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QDBusAbstractAdaptor>
#include <QListWidget>
#include <QPushButton>

#include "AudioFixtures.h"
#include "FormRig.h"
#include "app/CommandLine.h"
#include "app/InstanceChannel.h"
#include "app/MprisService.h"
#include "app/OpenFileDialog.h"

namespace {

using Commands = std::vector<std::string>;

// Copies the row texts out of the list widget, so a test compares what is on screen. These are
// file names without folders; the full paths are in the state's TrackPaths and are checked there.
std::vector<QString> ListLines(const TForm1& form) {
    std::vector<QString> lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines.push_back(form.ListBox1->item(i)->text());
    return lines;
}

// A batch with paths and no refusals. The second member carries the refusal messages, which
// FilesOnDisk fills in elsewhere and which the window shows after the paths have gone in.
OutsideFiles Files(std::vector<std::string> paths) { return {std::move(paths), {}}; }

// A window whose playlist holds /m/a.mp3 and /m/b.wav (2.5 s each), and the tracks that
// batches bring (/m/c.mp3, /m/d.wav, /m/e.mp3, 1.5 s each).
class OpenFiles : public ::testing::Test {
  protected:
    // Gives the scripted player the length of each file without listing it: rig.player->AddTrack
    // only makes a path openable, while rig.AddTrack also puts it in the playlist. A path left out
    // here fails to open with "Resource not found."
    OpenFiles() {
        for (const char* path : {"/m/c.mp3", "/m/d.wav", "/m/e.mp3"})
            rig.player->AddTrack(path, 1500);
    }
    void AddTwo() {
        rig.AddTrack("/m/a.mp3", 2500);
        rig.AddTrack("/m/b.wav", 2500);
    }
    // Sends one batch and lets the event loop run, so that anything the window put off is done
    // before the test looks. With no modal window up the batch already goes in during the
    // OpenFiles call itself.
    void Open(std::vector<std::string> paths) {
        rig.form.OpenFiles(Files(std::move(paths)));
        FormRig::RunEvents();
    }

    FormRig rig;
};

TEST_F(OpenFiles, FirstBatchIsListedInOrderAndItsFirstFilePlays) {
    Open({"/m/c.mp3", "/m/d.wav"});
    EXPECT_EQ(ListLines(rig.form), (std::vector<QString>{"c.mp3", "d.wav"}));
    EXPECT_EQ(rig.state.TrackCount, 2);
    EXPECT_EQ(rig.state.TrackPaths[1], "/m/d.wav");
    // An empty playlist keeps the transport buttons disabled, so a batch has to enable them just
    // as the add command does.
    EXPECT_TRUE(rig.form.Button3->isEnabled() && rig.form.Button6->isEnabled());
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/c.mp3", "Play"}));
    // Then the next, as after any track.
    rig.Advance(1500);
    // The 1500 ms advanced are the whole length of c.mp3, so it ends exactly here and d.wav is
    // opened without a Stop before it.
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/d.wav", "Play"}));
}

// Runs once playing and once paused. In both modes a track is in use, so the batch must leave the
// player, its mode and the play position alone and only lengthen the list.
TEST_F(OpenFiles, WhilePlayingOrPausedTheBatchIsOnlyAppended) {
    for (bool paused : {false, true}) {
        // A window of its own for each round: the files appended in the first round would
        // otherwise still be in the list, and the count of 3 (one track and two arrivals) would
        // not hold in the second.
        FormRig fresh;
        fresh.AddTrack("/m/a.mp3", 2500);
        fresh.form.Button3->click();
        if (paused) fresh.form.Button4->click();
        // Drops the Open, Play and perhaps Pause of the preparation, so that an empty list below
        // means that the batch itself sent nothing.
        fresh.TakeCommands();
        fresh.form.OpenFiles(Files({"/m/c.mp3", "/m/d.wav"}));
        FormRig::RunEvents();
        EXPECT_EQ(fresh.TakeCommands(), Commands{}) << (paused ? "paused" : "playing");
        EXPECT_EQ(fresh.state.TrackCount, 3);
        EXPECT_EQ(fresh.state.CurrentIndex, 0);
        EXPECT_EQ(fresh.player->GetMode(), paused ? PlayerMode::Paused : PlayerMode::Playing);
    }
}

// After Stop, and with the options on or off, the batch's first file is the one heard, and the
// playlist goes on from it as from any track.
struct StartCase {
    const char* name;
    bool random;
    bool repeat;
    bool stopFirst;  // a track was played and stopped; else nothing was ever opened
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }
// The OpenFiles fixture already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class BatchStart : public OpenFiles, public ::testing::WithParamInterface<StartCase> {};

// The first file of the batch must be the one that starts, wherever a random order has placed it
// and although repeat is on, both when nothing was opened before and when a stopped track is still
// loaded.
TEST_P(BatchStart, PlaysTheBatchsFirstFile) {
    const StartCase& c = GetParam();
    AddTwo();
    // The options are set before the batch arrives, so in the random cases an order over a.mp3 and
    // b.wav exists already and has to take in three more files.
    rig.form.CheckBox1->setChecked(c.random);
    rig.form.CheckBox2->setChecked(c.repeat);
    if (c.stopFirst) {
        rig.form.Button3->click();
        rig.form.Button5->click();
    }
    rig.TakeCommands();
    Open({"/m/c.mp3", "/m/d.wav", "/m/e.mp3"});
    const Commands commands = rig.TakeCommands();
    // Guards the size() - 2 below, which would wrap around on an unsigned size if fewer than two
    // commands had come.
    ASSERT_GE(commands.size(), 2u);
    // Only the last two commands are compared, so the check does not depend on what a case sends
    // ahead of them; what counts is that the batch ends with c.mp3 opened and played.
    EXPECT_EQ(commands[commands.size() - 2], "Open /m/c.mp3");
    EXPECT_EQ(commands.back(), "Play");
    // CurrentIndex is a place in the play sequence, not a line of the list. Under a random order
    // c.mp3 may be at any place, so the position is turned into its path instead of being compared
    // with 2.
    EXPECT_EQ(rig.state.PathOfPosition(rig.state.CurrentIndex), "/m/c.mp3");
    EXPECT_EQ(rig.state.TrackCount, 5);
    EXPECT_TRUE(rig.errors->Shown.empty());
}

// All eight combinations of random, repeat and a track stopped beforehand.
INSTANTIATE_TEST_SUITE_P(Options, BatchStart,
                         ::testing::Values(StartCase{"Fresh", false, false, false},
                                           StartCase{"FreshRandom", true, false, false},
                                           StartCase{"FreshRepeat", false, true, false},
                                           StartCase{"FreshRandomRepeat", true, true, false},
                                           StartCase{"Stopped", false, false, true},
                                           StartCase{"StoppedRandom", true, false, true},
                                           StartCase{"StoppedRepeat", false, true, true},
                                           StartCase{"StoppedRandomRepeat", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// 98 files are listed, so of the four that arrive c.mp3 becomes the 99th and d.wav the 100th,
// while e.mp3 and f.mp3 find no room. Two files are left out, yet one message is shown.
TEST_F(OpenFiles, PastTheHundredthOneMessageAndTheFilesBeforeStay) {
    for (int i = 0; i < 98; ++i) rig.AddTrack("/m/" + std::to_string(i) + ".mp3", 500);
    // Starts the first track, so that the batch is only appended and the player should receive
    // nothing from it.
    rig.form.Button3->click();
    rig.TakeCommands();
    Open({"/m/c.mp3", "/m/d.wav", "/m/e.mp3", "/m/f.mp3"});
    EXPECT_EQ(rig.state.TrackCount, 100);
    EXPECT_EQ(rig.form.ListBox1->count(), 100);
    // Index 99 is the hundredth and last place: the files that fit stay in, although the rest of
    // their batch did not.
    EXPECT_EQ(rig.state.TrackPaths[99], "/m/d.wav");
    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"The playlist is full: it holds at most 100 files"});
    EXPECT_EQ(rig.TakeCommands(), Commands{});  // the playing track goes on
}

TEST_F(OpenFiles, HundredAndOneOnAFreshStartPlayTheFirstAndSayFullOnce) {
    std::vector<std::string> paths;
    for (int i = 0; i < 101; ++i) paths.push_back("/m/" + std::to_string(i) + ".mp3");
    // Only the first path is made known to the player, because it is the only one opened here: the
    // others are just listed and no time passes that would end it.
    rig.player->AddTrack("/m/0.mp3", 500);
    // One batch fills the empty playlist and overruns it by one: 0.mp3 to 99.mp3 go in and 100.mp3
    // does not. The overrun must not keep the first file from starting.
    Open(paths);
    EXPECT_EQ(rig.form.ListBox1->count(), 100);
    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"The playlist is full: it holds at most 100 files"});
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /m/0.mp3", "Play"}));
}

// Listing does not ask whether the player can open a file. The failure comes only when the batch's
// first file is started, its message begins with the file name, and both rows stay in the list.
TEST_F(OpenFiles, AFileThatCannotBeOpenedIsListedAndFailsAsNextOpensIt) {
    Open({"/m/missing.mp3", "/m/c.mp3"});
    EXPECT_EQ(ListLines(rig.form), (std::vector<QString>{"missing.mp3", "c.mp3"}));
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"missing.mp3: Resource not found."});
}

TEST_F(OpenFiles, RefusedArgumentsAreNamedInOneMessageAfterTheOthersGoIn) {
    // The braces are the two members of a batch: one path to add, then two refusals worded by
    // whoever checked the names. The window joins the refusals with line breaks into a single box.
    rig.form.OpenFiles(
        {{"/m/c.mp3"}, {"Not a local file, not added: http://x/a.mp3", "A folder, not added: /m"}});
    FormRig::RunEvents();
    EXPECT_EQ(rig.state.TrackCount, 1);
    EXPECT_EQ(rig.errors->Shown,
              std::vector<QString>{"Not a local file, not added: http://x/a.mp3\n"
                                   "A folder, not added: /m"});
}

// A burst of arrivals past the hundredth (one file per call, as a script calling the bus would
// send them) says the playlist is full once, not once per call.
class ErrorBoxUnderWhichFilesArrive : public RecordingErrorDisplay {
  public:
    // Runs once, inside ShowError, in place of what can happen while a real box waits for its OK.
    // Left empty, the box only records its message.
    std::function<void()> whileOpen;
    void ShowError(const QString& message) override {
        RecordingErrorDisplay::ShowError(message);
        // The callback is taken out before it runs. If it raises another box, the nested ShowError
        // finds whileOpen empty and records the message without calling it again, so there is no
        // recursion.
        if (auto arrive = std::exchange(whileOpen, nullptr)) arrive();
    }
};

// Built by hand because FormRig brings its own error display. The form owns the player and the
// error box through the unique_ptrs; the raw pointers kept here are valid only while the form
// lives.
TEST(OpenFilesInBursts, PastTheHundredthTheFullMessageShowsOnceForTheBurst) {
    PlaylistState state;
    RandomGenerator generator;
    auto* player = new ScriptedMediaPlayer;
    auto* errors = new ErrorBoxUnderWhichFilesArrive;
    TForm1 form(state, generator,
                {std::unique_ptr<MediaPlayer>(player), std::make_unique<ManualTimer>(),
                 std::make_unique<ScriptedFileChooser>(), std::unique_ptr<ErrorDisplay>(errors)},
                QStringLiteral("svirac"));
    player->AddTrack("/m/0.mp3", 1500);
    // A hundred separate calls with one file each: the first starts 0.mp3 and the other 99 are
    // appended while it plays, so no other path needs to be known to the player.
    for (int i = 0; i < 100; ++i) form.OpenFiles(Files({"/m/" + std::to_string(i) + ".mp3"}));
    FormRig::RunEvents();
    // The burst proves something only from this exact state, a list that is full to the last place
    // without any message shown so far.
    ASSERT_EQ(state.TrackCount, 100);
    ASSERT_TRUE(errors->Shown.empty());
    // The 101st raises the box; 49 more calls come while it is up.
    errors->whileOpen = [&form] {
        // 101 to 149 are 49 calls. Events are processed after each one, as a real box's own loop
        // would do, so every arrival gets its chance to raise a second box.
        for (int i = 101; i < 150; ++i) {
            form.OpenFiles(Files({"/m/" + std::to_string(i) + ".mp3"}));
            QCoreApplication::processEvents();
        }
    };
    form.OpenFiles(Files({"/m/100.mp3"}));
    // Lets whatever was held back during the box run now. Those 49 files find the list full as
    // well and must not bring the message up again.
    FormRig::RunEvents();
    EXPECT_EQ(errors->Shown,
              std::vector<QString>{"The playlist is full: it holds at most 100 files"});
    EXPECT_EQ(state.TrackCount, 100);
}

TEST_F(OpenFiles, ManyRefusedNamesAreNamedAFewAndCounted) {
    // 10000 empty names give 10000 refusals. The box spells out the first 5 and counts the other
    // 9995, so its length stays bounded however many names arrive.
    const std::vector<std::string> empties(10000, std::string());
    rig.form.OpenFiles(FilesOnDisk(NamesOfArguments(empties, "/"), KindOfFile));
    FormRig::RunEvents();
    // Stops the test if no box was shown, since the next line reads Shown[0].
    ASSERT_EQ(rig.errors->Shown.size(), 1u);
    const QStringList lines = rig.errors->Shown[0].split(u'\n');
    EXPECT_EQ(lines, (QStringList(5, QStringLiteral("An empty file name, not added"))
                      << QStringLiteral("And 9995 more, not added")));
}

// Files that arrive while the dialog is open wait until it closes, then go in after the chosen one.
class ChooserThatSeesABatchArrive : public FileChooser {
  public:
    // Takes a reference to the test's pointer, not its value: the chooser is an argument of the
    // form's constructor, so no form exists yet. The test sets the pointer before the click that
    // opens the dialog.
    explicit ChooserThatSeesABatchArrive(TForm1*& form) : form_(form) {}
    // Two batches arrive while the dialog is up and events are processed, which gives the window
    // the chance to take them in too early. The rows are counted before the choice is returned, so
    // the chosen file is not among them.
    std::optional<QString> ChooseFile() override {
        form_->OpenFiles(Files({"/m/c.mp3", "/m/d.wav"}));
        form_->OpenFiles(Files({"/m/e.mp3"}));
        QCoreApplication::processEvents();  // the dialog's own loop runs meanwhile
        arrivedWhileOpen = form_->ListBox1->count();
        return QStringLiteral("/m/a.mp3");
    }
    // -1 means that the dialog was never opened, which keeps that apart from the expected 0 rows.
    int arrivedWhileOpen = -1;

  private:
    TForm1*& form_;
};

// An error box that sees a batch arrive while it is up.
class ErrorBoxThatSeesABatchArrive : public RecordingErrorDisplay {
  public:
    // Holds a reference to the pointer for the same reason as the chooser above: the box is made
    // before its form. The pointer must be set before the first error is shown, because ShowError
    // uses it unchecked.
    explicit ErrorBoxThatSeesABatchArrive(TForm1*& form) : form_(form) {}
    void ShowError(const QString& message) override {
        RecordingErrorDisplay::ShowError(message);
        // Only the first box brings a batch; a later one is just recorded, so an unexpected second
        // error cannot feed the window further files.
        if (Shown.size() == 1) {
            form_->OpenFiles(Files({"/m/e.mp3"}));
            QCoreApplication::processEvents();
            arrivedWhileOpen = form_->ListBox1->count();
        }
    }
    // Stays -1 if no box was shown; otherwise it holds the number of rows seen while the batch was
    // waiting.
    int arrivedWhileOpen = -1;

  private:
    TForm1*& form_;
};

TEST(OpenFilesAndModalWindows, FilesWaitForTheDialogThenGoInInOrder) {
    PlaylistState state;
    RandomGenerator generator;
    TForm1* form = nullptr;
    auto* player = new ScriptedMediaPlayer;
    for (const char* path : {"/m/a.mp3", "/m/c.mp3", "/m/d.wav", "/m/e.mp3"})
        player->AddTrack(path, 1500);
    // The chooser now refers to the form variable, which is still null and must outlive the
    // chooser. It is first read when Button1 opens the dialog, after the assignment below.
    auto* chooser = new ChooserThatSeesABatchArrive(form);
    auto* errors = new RecordingErrorDisplay;
    TForm1 window(state, generator,
                  {std::unique_ptr<MediaPlayer>(player), std::make_unique<ManualTimer>(),
                   std::unique_ptr<FileChooser>(chooser), std::unique_ptr<ErrorDisplay>(errors)},
                  QStringLiteral("svirac"));
    form = &window;
    window.Button1->click();
    // Checked before the event loop runs again: both batches had reached the window by then and
    // neither had been listed.
    EXPECT_EQ(chooser->arrivedWhileOpen, 0);
    FormRig::RunEvents();
    // The chosen a.mp3 comes first although it was returned last, then the two batches in the
    // order of their arrival.
    EXPECT_EQ(ListLines(window), (std::vector<QString>{"a.mp3", "c.mp3", "d.wav", "e.mp3"}));
    // Nothing played: the first batch that came from outside starts its first file.
    EXPECT_EQ(player->Commands, (Commands{"Open /m/c.mp3", "Play"}));
    // The batches arrived while Button1's handler was still running, and yet no handler was
    // entered inside another.
    EXPECT_EQ(window.NestedHandlerEntries(), 0);
}

TEST(OpenFilesAndModalWindows, FilesWaitForTheErrorBoxThenGoIn) {
    PlaylistState state;
    RandomGenerator generator;
    TForm1* form = nullptr;
    auto* player = new ScriptedMediaPlayer;
    // Only e.mp3 is known to the player, so opening missing.mp3 fails and raises the box that the
    // second batch arrives under.
    player->AddTrack("/m/e.mp3", 1500);
    auto* errors = new ErrorBoxThatSeesABatchArrive(form);
    TForm1 window(state, generator,
                  {std::unique_ptr<MediaPlayer>(player), std::make_unique<ManualTimer>(),
                   std::make_unique<ScriptedFileChooser>(), std::unique_ptr<ErrorDisplay>(errors)},
                  QStringLiteral("svirac"));
    form = &window;
    window.OpenFiles(Files({"/m/missing.mp3"}));  // its open fails: an error box
    // True without running events first, because the first batch is started within OpenFiles. The
    // one row is missing.mp3; e.mp3 was still waiting.
    EXPECT_EQ(errors->arrivedWhileOpen, 1);
    FormRig::RunEvents();
    EXPECT_EQ(ListLines(window), (std::vector<QString>{"missing.mp3", "e.mp3"}));
    // Nothing plays after the failed open: the batch's file starts.
    EXPECT_EQ(player->Commands.back(), "Play");
    // The failed open left nothing loaded, so e.mp3 counts as a batch that arrives with nothing
    // playing, and it is started rather than only appended.
    EXPECT_EQ(player->FileName, "/m/e.mp3");
}

// --- arguments, URIs and drops --------------------------------------------------------------

// A path of exactly `bytes` bytes of `letter` (padded with "a"), in folders of some 200 bytes as a
// real path of that length is (a file's own name holds at most 255).
std::string PathOfBytes(size_t bytes, const std::string& letter) {
    // Adds one slash or one letter per round until the length is met exactly. For 4096 bytes of a
    // two-byte letter: 20 folders of 1 + 200 bytes make 4020, then a slash and 37 letters make
    // 4095, and one "a" fills the last byte.
    std::string path;
    size_t inFolder = 0;
    while (path.size() < bytes) {
        const size_t left = bytes - path.size();
        // The first byte is a slash, which makes the path absolute. Later a folder is closed after
        // 200 bytes or just over, but not with the last byte, so the path does not end in a slash.
        if (path.empty() || (inFolder >= 200 && left > 1)) {
            path += '/';
            inFolder = 0;
        } else {
            // A letter goes in only if all its bytes fit; otherwise a one-byte "a" does, so no
            // letter is cut in the middle and the length is not overshot.
            path += left >= letter.size() ? letter : std::string("a");
            inFolder += left >= letter.size() ? letter.size() : 1;
        }
    }
    return path;
}
// The refusal of a name too long, which shows its first 117 characters and "...".
QString TooLong(const std::string& path) {
    // 117 characters and the three dots make 120. The path is decoded from UTF-8 first, so the cut
    // counts characters, not bytes, and cannot split a two-byte letter.
    return "A name too long for a file, not added: " + QString::fromStdString(path).left(117) +
           "...";
}

struct ArgumentCase {
    const char* name;
    // As typed after the program's name. FOLDER and PIPE are replaced in the test body by the
    // paths of a real folder and a real named pipe.
    std::vector<std::string> arguments;
    CommandLine::Action action;
    // What is left after the look at the disk, absolute and in the order given.
    std::vector<std::string> paths;
    // The messages for the rest, in the order of the arguments, with FOLDER and PIPE in place of
    // the temporary paths, which differ from run to run.
    QStringList refused;
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }
class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(Arguments, AreReadAsTheCommandLineSays) {
    const ArgumentCase& c = GetParam();
    // A real folder for the folder case; the rest need not exist.
    const fixtures::TempDir dir;
    std::vector<std::string> arguments = c.arguments;
    // The pipe is called pipe.mp3, so its name alone would let it pass. It can be refused only by
    // what it is on disk.
    ASSERT_EQ(mkfifo(dir.Path("pipe.mp3").c_str(), 0600), 0);
    for (std::string& argument : arguments) {
        if (argument == "FOLDER") argument = dir.Path("");
        if (argument == "PIPE") argument = dir.Path("pipe.mp3");
    }
    // The second argument is the folder that relative names are put under: two.wav becomes
    // /home/u/Music/two.wav. The ".." in a name is kept as it was typed.
    const CommandLine line = ParseCommandLine(arguments, "/home/u/Music");
    EXPECT_EQ(line.action, c.action);
    // As the window gets them, once looked at on disk.
    const OutsideFiles files = FilesOnDisk(line.names, KindOfFile);
    EXPECT_EQ(files.paths, c.paths);
    QStringList refused = files.refused;
    // The pipe's path has to be replaced before the folder's. The pipe lies in that folder, so the
    // other order would turn the start of its path into FOLDER and leave nothing that matches
    // PIPE.
    refused.replaceInStrings(QString::fromStdString(dir.Path("pipe.mp3")), QStringLiteral("PIPE"));
    refused.replaceInStrings(QString::fromStdString(dir.Path("")), QStringLiteral("FOLDER"));
    EXPECT_EQ(refused, c.refused);
    // An error text goes with the action Wrong and with no other.
    EXPECT_EQ(line.error.empty(), c.action != CommandLine::Action::Wrong);
}

// Most of the paths exist nowhere and are taken all the same: only what is there and is a folder,
// a pipe or a device is refused for its kind. After a lone "--" even "--help" is a file name.
INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    ::testing::Values(
        ArgumentCase{"Nothing", {}, CommandLine::Action::Play, {}, {}},
        ArgumentCase{"AbsoluteAndRelative",
                     {"/a/one.mp3", "two.wav", "sub/../three.mp3"},
                     CommandLine::Action::Play,
                     {"/a/one.mp3", "/home/u/Music/two.wav", "/home/u/Music/sub/../three.mp3"},
                     {}},
        ArgumentCase{"BytesStayBytes",
                     {"/a/caf\xe9.mp3"},
                     CommandLine::Action::Play,
                     {"/a/caf\xe9.mp3"},
                     {}},
        ArgumentCase{"FileUris",
                     {"file:///a/b%20c.mp3", "file://localhost/a/caf%E9.wav", "FILE:///x.mp3"},
                     CommandLine::Action::Play,
                     {"/a/b c.mp3", "/a/caf\xe9.wav", "/x.mp3"},
                     {}},
        ArgumentCase{
            "OtherSchemesEmptyAndFolders",
            {"http://h/a.mp3", "", "/a/ok.mp3", "smb://srv/s/b.mp3", "file://srv/c.mp3", "FOLDER"},
            CommandLine::Action::Play,
            {"/a/ok.mp3"},
            {"Not a local file, not added: http://h/a.mp3", "An empty file name, not added",
             "Not a local file, not added: smb://srv/s/b.mp3",
             "Not a local file, not added: file://srv/c.mp3", "A folder, not added: FOLDER"}},
        // Nothing there that could play: refused at the door, not listed to fail when played.
        ArgumentCase{
            "DevicesAndPipes",
            {"/dev/null", "PIPE", "/m/ok.mp3"},
            CommandLine::Action::Play,
            {"/m/ok.mp3"},
            {"Not a regular file, not added: /dev/null", "Not a regular file, not added: PIPE"}},
        // A refusal shows at most 120 characters of what it refused.
        ArgumentCase{"ANameLongerThanAnyPathIsNamedCut",
                     {"/" + std::string(4096, 'a') + ".mp3"},
                     CommandLine::Action::Play,
                     {},
                     {"A name too long for a file, not added: /" + QString(116, u'a') + "..."}},
        // PATH_MAX, 4096 bytes on Linux, counts the NUL that ends a name: the longest path the
        // system opens is 4095 bytes, whatever letters they make.
        ArgumentCase{"ThePathOf4095BytesIsTaken",
                     {PathOfBytes(4095, "a")},
                     CommandLine::Action::Play,
                     {PathOfBytes(4095, "a")},
                     {}},
        ArgumentCase{"ThePathOf4096BytesIsRefused",
                     {PathOfBytes(4096, "a")},
                     CommandLine::Action::Play,
                     {},
                     {TooLong(PathOfBytes(4096, "a"))}},
        ArgumentCase{"ThePathOf4095BytesInLettersOfThreeIsTaken",
                     {PathOfBytes(4095, "\u97f3")},
                     CommandLine::Action::Play,
                     {PathOfBytes(4095, "\u97f3")},
                     {}},
        ArgumentCase{"ThePathOf4096BytesInLettersOfTwoIsRefused",
                     {PathOfBytes(4096, "\u0436")},
                     CommandLine::Action::Play,
                     {},
                     {TooLong(PathOfBytes(4096, "\u0436"))}},
        ArgumentCase{"Help", {"a.mp3", "--help"}, CommandLine::Action::Help, {}, {}},
        ArgumentCase{"ShortHelp", {"-h"}, CommandLine::Action::Help, {}, {}},
        ArgumentCase{"Version", {"--version"}, CommandLine::Action::Version, {}, {}},
        ArgumentCase{"UnknownOption", {"--play"}, CommandLine::Action::Wrong, {}, {}},
        ArgumentCase{"DashesAfterTheEndOfOptions",
                     {"--", "--help", "-x.mp3", "-"},
                     CommandLine::Action::Play,
                     {"/home/u/Music/--help", "/home/u/Music/-x.mp3", "/home/u/Music/-"},
                     {}},
        ArgumentCase{
            "ALoneDashIsAFile", {"-"}, CommandLine::Action::Play, {"/home/u/Music/-"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, UnknownOptionIsNamed) {
    // The option is quoted as it was typed, and the text carries its own closing line break.
    EXPECT_EQ(ParseCommandLine({"--shuffle"}, "/").error,
              "svirac: unknown option '--shuffle'\nTry 'svirac --help'.\n");
}

// A dropped folder adds what the add dialog would show in it, in name order, not what lies in
// its sub-folders.
TEST(Drop, FolderGivesTheDialogsFilesDirectlyInsideInNameOrder) {
    const fixtures::TempDir dir;
    // The expected list below depends on which names the dialog's filters let through, so the test
    // stops at once if their number has changed.
    ASSERT_EQ(OpenFileDialog::NameFilters.size(), 2);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.Path("sub"))));
    // A folder whose name fits the filter. It must be left out, as only files directly inside the
    // dropped folder count.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.Path("folder.mp3"))));
    // C.MP3 shows that the filter ignores case, g\xff.mp3 that a name which is not valid UTF-8 is
    // kept, and sub/f.mp3 that sub-folders are not searched; e.ogg and notes.txt do not fit the
    // filter.
    for (const char* name :
         {"b.wav", "a.mp3", "C.MP3", "d.wave", "e.ogg", "notes.txt", "sub/f.mp3", "g\xff.mp3"}) {
        fixtures::WriteBytes(dir.Path(name), "");
    }
    const std::string folder = dir.Path("");
    const std::string file = dir.Path("e.ogg");
    // The text/uri-list form of a drop: one URI per line, each ended by CR LF, with lines that
    // start with # as comments. It names the folder, one file in it and a web address.
    const QByteArray uriList = "# a comment\r\nfile://" + QByteArray::fromStdString(folder) +
                               "\r\nfile://" + QByteArray::fromStdString(file) +
                               "\r\nhttp://h/x.mp3\r\n";
    const OutsideFiles files = FilesOnDisk(NamesOfDrop(uriList), KindOfFile);
    // The order is by code, so the capital C comes before a. The e.ogg at the end is there because
    // it was dropped by itself; the filter applies only to what a folder holds.
    EXPECT_EQ(files.paths,
              (std::vector<std::string>{dir.Path("C.MP3"), dir.Path("a.mp3"), dir.Path("b.wav"),
                                        dir.Path("d.wave"), dir.Path("g\xff.mp3"), file}));
    EXPECT_EQ(files.refused, QStringList{"Not a local file, not added: http://h/x.mp3"});
}

// --- the media keys' OpenUri ----------------------------------------------------------------

TEST_F(OpenFiles, OpenUriHandsAFileUriOnLikeASecondStart) {
    WindowFace face(rig.form, rig.state);
    MprisService service(face, QStringLiteral("svirac"));
    std::vector<OutsideFiles> opened;
    // The service hands on names without having looked at the disk; the check is made here, as the
    // program makes it before the window gets the files.
    service.OnOpen = [&](const OutsideNames& names) {
        opened.push_back(FilesOnDisk(names, KindOfFile));
    };
    service.OpenUri(QStringLiteral("file:///m/c%20d.mp3"));
    service.OpenUri(QStringLiteral("https://example.org/a.mp3"));
    EXPECT_TRUE(opened.empty());  // the call is answered first
    FormRig::RunEvents();
    // Two calls make two arrivals. The web address is handed on too instead of being dropped in
    // the service, so that its refusal can be shown.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].paths, std::vector<std::string>{"/m/c d.mp3"});
    EXPECT_EQ(opened[1].refused,
              QStringList{"Not a local file, not added: https://example.org/a.mp3"});
}

TEST(MediaKeysOpen, AnnouncesFileUrisAndTheDesktopEntrysTypes) {
    FormRig rig;
    WindowFace face(rig.form, rig.state);
    MprisService service(face, QStringLiteral("svirac"));
    QObject* root = nullptr;
    for (auto* adaptor : service.findChildren<QDBusAbstractAdaptor*>()) {
        // Found by a property that the player's adaptor does not have, since both adaptors are
        // children of the service.
        if (adaptor->metaObject()->indexOfProperty("SupportedMimeTypes") >= 0) root = adaptor;
    }
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->property("SupportedUriSchemes").toStringList(), QStringList{"file"});
    const QStringList types = root->property("SupportedMimeTypes").toStringList();
    for (const char* type : {"audio/mpeg", "audio/x-wav", "audio/flac"}) {
        EXPECT_TRUE(types.contains(QLatin1String(type))) << type;
    }
    EXPECT_FALSE(types.contains(QStringLiteral("inode/directory")));
}

// --- the instance channel -------------------------------------------------------------------

TEST(InstanceChannel, RequestsWaitForTheWindowThenComeAsOneInOrderFromTheEventLoop) {
    InstanceChannel channel;
    // No receiver is set yet, as when a second start calls before the first one's window is ready,
    // so the channel has to keep both requests.
    channel.Open({"/m/a.mp3"}, {}, QStringLiteral("token-1"));
    channel.Open({"relative.mp3", QByteArray("/m/b\xff.wav")}, {}, QString());
    FormRig::RunEvents();
    std::vector<InstanceChannel::Request> received;
    channel.SetReceiver([&](const InstanceChannel::Request& r) { received.push_back(r); });
    // Setting the receiver must not call it on the spot; what was waiting is delivered from the
    // event loop.
    EXPECT_TRUE(received.empty());
    FormRig::RunEvents();
    // The two waiting requests arrive merged, the names in the order in which they were sent.
    ASSERT_EQ(received.size(), 1u);
    const OutsideFiles files = FilesOnDisk(received[0].names, KindOfFile);
    EXPECT_EQ(files.paths, (std::vector<std::string>{"/m/a.mp3", "/m/b\xff.wav"}));
    // The second request had no token, and that does not wipe out the first one's.
    EXPECT_EQ(received[0].activationToken, "token-1");
    // Open is told no working folder, so a relative name cannot be resolved here, unlike on the
    // command line.
    EXPECT_EQ(files.refused, QStringList{"Not a local file, not added: relative.mp3"});
}

// Any program of the session may call Open: what it sends meets the bounds of every door.
TEST(InstanceChannel, TakesWhatTheCommandLineTakesWithinTheBounds) {
    const fixtures::TempDir dir;
    const QByteArray folder = QByteArray::fromStdString(dir.Path(""));
    InstanceChannel channel;
    std::vector<InstanceChannel::Request> received;
    channel.SetReceiver([&](const InstanceChannel::Request& r) { received.push_back(r); });
    // A NUL refuses its name whole, and the refusals after it are still told.
    channel.Open({QByteArray("/m/a.mp3\0.wav", 13), folder, "/dev/null", "/m/ok.mp3"},
                 {QStringLiteral("An empty file name, not added")}, QString(1025, u't'));
    FormRig::RunEvents();
    ASSERT_EQ(received.size(), 1u);
    const OutsideFiles files = FilesOnDisk(received[0].names, KindOfFile);
    EXPECT_EQ(files.paths, std::vector<std::string>{"/m/ok.mp3"});
    // The NUL is shown as U+FFFD, so the part after it stays readable. The refusal that the caller
    // sent along comes last, after those found here.
    EXPECT_EQ(
        files.refused,
        (QStringList{QStringLiteral("A name with a NUL byte, not added: /m/a.mp3\uFFFD.wav"),
                     "A folder, not added: " + QString::fromUtf8(folder),
                     "Not a regular file, not added: /dev/null", "An empty file name, not added"}));
    // A token longer than a launcher gives is not passed on; the files still go in.
    EXPECT_TRUE(received[0].activationToken.isEmpty());

    // Past the 100 names that one arrival brings (what the playlist holds), names are counted,
    // not kept, before any disk is asked.
    QList<QByteArray> many(300, QByteArray("/m/x.mp3"));
    // Of 300 equal names the first 100 are kept and 200 counted, and the 10000 refusals are added
    // to that count instead of being kept as text.
    channel.Open(many, QStringList(10000, QStringLiteral("An empty file name, not added")), {});
    FormRig::RunEvents();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].names.names.size(), 100u);
    EXPECT_EQ(received[1].names.beyondBound, 200u + 10000u);
    const OutsideFiles manyFiles = FilesOnDisk(received[1].names, KindOfFile);
    // The same path a hundred times stays a hundred entries: duplicates are not merged.
    EXPECT_EQ(manyFiles.paths.size(), 100u);
    EXPECT_TRUE(manyFiles.refused.isEmpty());
    // The look at the disk passes the count on unchanged, so the window can still tell how many
    // were left out.
    EXPECT_EQ(manyFiles.beyondBound, 200u + 10000u);
}

// A launcher's start-up token is passed on up to 1024 bytes, counted in UTF-8 whatever the
// letters: not in characters.
struct TokenCase {
    const char* name;
    QString token;
    bool passedOn;
};
void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }
class ActivationToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(ActivationToken, IsPassedOnUpTo1024Bytes) {
    const TokenCase& c = GetParam();
    InstanceChannel channel;
    std::vector<InstanceChannel::Request> received;
    channel.SetReceiver([&](const InstanceChannel::Request& r) { received.push_back(r); });
    channel.Open({"/m/ok.mp3"}, {}, c.token);
    FormRig::RunEvents();
    ASSERT_EQ(received.size(), 1u);
    const QString& token = received[0].activationToken;
    // Three outcomes instead of a bool, so that a token cut to fit shows up as "changed" and fails
    // in either kind of case.
    EXPECT_EQ(token.isEmpty()    ? "not passed on"
              : token == c.token ? "passed on"
                                 : "changed",
              std::string(c.passedOn ? "passed on" : "not passed on"))
        << c.token.toUtf8().size() << " bytes";
    // The files go in whether or not the token was passed on.
    EXPECT_EQ(FilesOnDisk(received[0].names, KindOfFile).paths,
              std::vector<std::string>{"/m/ok.mp3"});
}

QString Letters(int count, const char16_t* letter) {
    // fromUtf16 reads up to the closing NUL, so a letter made of two UTF-16 units is repeated as a
    // whole pair.
    return QString::fromUtf16(letter).repeated(count);
}

// The bound is met from both sides for each letter width: 512 x 2, 341 x 3 + 1 and 256 x 4 all
// make 1024 bytes and pass, while 342 x 3 = 1026 does not. TwoByteLetters1024 has only 1024
// characters but 2048 bytes, so a count of characters would wrongly let it through.
INSTANTIATE_TEST_SUITE_P(
    Edges, ActivationToken,
    ::testing::Values(TokenCase{"Ascii1024", Letters(1024, u"t"), true},
                      TokenCase{"Ascii1025", Letters(1025, u"t"), false},
                      TokenCase{"TwoByteLetters512", Letters(512, u"\u00e9"), true},
                      TokenCase{"TwoByteLetters513", Letters(513, u"\u00e9"), false},
                      TokenCase{"TwoByteLetters1024", Letters(1024, u"\u00e9"), false},
                      TokenCase{"ThreeByteLetters341AndOne", Letters(341, u"\u97f3") + u't', true},
                      TokenCase{"ThreeByteLetters342", Letters(342, u"\u97f3"), false},
                      // Two UTF-16 units and four bytes each.
                      TokenCase{"FourByteLetters256", Letters(256, u"\U0001d11e"), true},
                      TokenCase{"FourByteLetters257", Letters(257, u"\U0001d11e"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
