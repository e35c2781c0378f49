// Program entry: the Qt application, then the start-up shared with the tests.
#include <QApplication>

#include "main_qt.h"
#include "main_qt/app_setup.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Before the first window, so every box the program shows has Spanish buttons. Without
    // Qt's translation the program still works, with English standard buttons.
    install_spanish_translations(app);
    set_application_icon(app);
    return run_velmora();
}
