// Program entry: the Qt application, the first login window, the event loop.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main_qt.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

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
        report_database_open_failure(error);
        return 1;
    }
    login->show();
    return app.exec();
}
