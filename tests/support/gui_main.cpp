// Entry point of the GUI tests: one QApplication for the whole run, always on the offscreen
// platform. The tests need no display, and a platform chosen by the caller's environment (a
// real X server that may not be there, a headless run's own setting) must not decide them.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
