// Program entry: the Qt application, then the start-up shared with the tests.
#include <QApplication>

#include "main_qt.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return run_velmora();
}
