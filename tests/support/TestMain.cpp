#include <gtest/gtest.h>

#include <QApplication>

#include "AudioFixtures.h"
#include "playback/gst/GstMediaPlayer.h"

// Tests run inside a QApplication so that widgets, timers and queued calls work.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Every Open waits until its file is ready, as on a quick disk, however slow the build or the
    // machine: the tests of a file that is still opening hold its disk and ask for the real wait.
    GstMediaPlayer::SetOpenWaitMs(fixtures::EveryOpenWaitMs);
    return RUN_ALL_TESTS();
}
