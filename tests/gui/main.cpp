// Main of the window tests: offscreen by default, and no QApplication while gtest only lists
// the tests (test discovery runs the binary at build time, possibly without a display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstring>

#include "platform/pictures.h"

int main(int argc, char** argv) {
    bool listOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listOnly = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listOnly) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The user's documents folder (default of exports, notes and print files) lies in a
    // folder of the run, not in the home of whoever runs the tests.
    QTemporaryDir home;
    if (home.isValid()) qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    vd::initPictures();
    return RUN_ALL_TESTS();
}
