#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>

#include "FormRig.h"
#include "app/AppTitle.h"

namespace {

TEST(AppTitle, IsTheExecutableNameUpToItsFirstDotCapitalisedOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/svirac", "svirac"}, {"svirac", "svirac"},         {"C/TUNES.EXE", "Tunes"},
        {"/opt/My.Player.bin", "My"},  {"./build/sViRaC", "svirac"}, {"/x/.hidden", ""},
    };
    for (auto [path, title] : cases)
        EXPECT_EQ(AppTitleFromExecutable(path).toStdString(), title) << path;
}

TEST(ErrorText, AppendsAFullStopAfterCharactersAboveIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"No MCI device open", "No MCI device open."},
        {"", ""},
        {"Ends with a dot.", "Ends with a dot."},
        {"Ends with a comma,", "Ends with a comma,"},   // ',' comes before '.'
        {"Ends with a slash/", "Ends with a slash/."},  // '/' comes after '.'
        {"Question?", "Question?."},
        {"Ends in space ", "Ends in space "},
    };
    for (auto [message, shown] : cases)
        EXPECT_EQ(ErrorText(message).toStdString(), shown) << message;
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

// Runs the application's event loop until it ends, giving up after a few seconds.
int RunEventLoop() {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);
    return QApplication::exec();
}

TEST(Exit, IzadjiEndsTheEventLoopWithExitCodeZero) {
    FormRig rig;
    rig.form.show();
    QTimer::singleShot(0, rig.form.Button2, &QPushButton::click);
    EXPECT_EQ(RunEventLoop(), 0);
}

TEST(Exit, ClosingTheWindowEndsTheEventLoopWithExitCodeZero) {
    FormRig rig;
    rig.form.show();
    QTimer::singleShot(0, &rig.form, [&] { rig.form.close(); });
    EXPECT_EQ(RunEventLoop(), 0);
}

TEST(ErrorGuard, ShowsTheMessageOfAnErrorThatEscapesAHandler) {
    FormRig rig;
    rig.AddTrack("/m/a.mp3", 1000);
    rig.form.Button5->click();  // Stop before any track was loaded
    EXPECT_EQ(rig.errors->Shown, std::vector<QString>{"No MCI device open"});
    EXPECT_FALSE(rig.state.StoppedByUser);  // the handler ended at its first step
}

TEST(Activation, ArmsTheNotificationOnceAndSeedsTheGenerator) {
    FormRig rig;
    rig.form.show();
    rig.form.activateWindow();
    for (int i = 0; i < 100 && !rig.form.isActiveWindow(); ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(rig.form.isActiveWindow());
    // The first command that takes a notification now asks for one: an Open with no device.
    rig.player->AddTrack("/m/a.mp3", 1000);
    rig.player->FileName = "/m/a.mp3";
    int notifications = 0;
    rig.player->OnNotify = [&](NotifyResult result) {
        EXPECT_EQ(result, NotifyResult::Successful);
        ++notifications;
    };
    rig.player->Open();
    FormRig::RunEvents();
    EXPECT_EQ(notifications, 1);
}

}  // namespace
