// What the program does once its QApplication exists: the first login window, whose start-up
// brings the database up to date, then the event loop. main() is nothing else, so tests can
// drive this same path inside their own application object.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main_qt.h"

int run_velmora() {
    std::unique_ptr<LoginWindow> login;
    try {
        login = std::make_unique<LoginWindow>();
        if (database::count_users() == 0) {
            const char* setting = std::getenv(database::kAdminPasswordVariable);
            if (setting == nullptr || *setting == '\0') {
                std::fprintf(stderr,
                             "Velmora: no hay cuentas todavía; defina %s para crear la cuenta \"admin\".\n",
                             database::kAdminPasswordVariable);
            }
        }
    } catch (const std::exception& error) {
        // No login window over a file that cannot be opened or upgraded: say why and end.
        report_database_open_failure(error);
        return 1;
    }
    login->show();
    return QApplication::exec();
}
