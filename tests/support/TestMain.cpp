#include <gtest/gtest.h>

#include <QApplication>

// Tests run inside a QApplication so that widgets, timers and queued calls work.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
