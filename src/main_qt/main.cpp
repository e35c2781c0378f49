// Program entry: the Qt application, then the start-up shared with the tests.
#include <QApplication>

#include <string_view>

#include "main_qt.h"
#include "main_qt/app_setup.h"
#include "main_qt/copy_command.h"

int main(int argc, char* argv[]) {
    // The one command of its own: moving the company's file to a team server, without a window.
    if (argc >= 2 && std::string_view(argv[1]) == "--copy-to-server") {
        return run_copy_to_server(argc == 3 ? argv[2] : "");
    }
    QApplication app(argc, argv);
    // Before the first window, so every box the program shows has Spanish buttons. Without
    // Qt's translation the program still works, with English standard buttons.
    install_spanish_translations(app);
    set_application_icon(app);
    return run_velmora();
}
