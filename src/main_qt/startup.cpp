// What the program does once its QApplication exists: the first login window, whose start-up
// brings the database up to date, then the event loop. main() is nothing else, so tests can
// drive this same path inside their own application object.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "main_qt.h"

int run_velmora() {
    try {
        // Resolved before anything else: without the program's own folder there is no right
        // file to open, and any other place (the working directory) would be the wrong one.
        database::db_path();
    } catch (const std::exception& error) {
        show_plain_message(nullptr, QMessageBox::Critical, QStringLiteral("Error"),
                           failure_text(QStringLiteral("encontrar la carpeta del programa, donde está la "
                                                       "base de datos gastos.db"),
                                        error));
        return 1;
    }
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
    show_window(std::move(login));
    const int code = QApplication::exec();
    // The loop may end while a window is still open (the program was asked to end); it goes
    // with the loop, and so does every window that closed during the loop's last pass.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->testAttribute(Qt::WA_DeleteOnClose) && window->isVisible()) {
            window->close();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
