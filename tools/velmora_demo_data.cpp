// Builds the demo database beside this executable (where Velmora looks for it when a copy of
// the program sits in the same folder) with its receipts under the same folder, and prints the
// demo accounts. Refuses to touch a folder that already holds a database.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "database.h"
#include "demo_data.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The demo's administrator is created with its own password below, never from a setting
    // meant for a real installation.
    qunsetenv(database::kAdminPasswordVariable);
    QGuiApplication app(argc, argv);

    const auto db = database::db_path();
    if (std::filesystem::exists(db)) {
        std::fprintf(stderr, "velmora_demo_data: %s ya existe; no se modifica.\n", db.c_str());
        return 1;
    }
    try {
        // Receipts are recorded relative to the working directory, which is the folder the
        // program will be started from.
        QDir::setCurrent(QString::fromStdString(db.parent_path().string()));
        velmora_demo::build_demo_database();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_demo_data: %s\n", error.what());
        return 1;
    }
    std::printf("Base de demostración: %s\nCuentas (usuario / contraseña):\n", db.c_str());
    for (const auto& account : velmora_demo::accounts()) {
        std::printf("  %-8s / %-8s (%s)\n", account.username.c_str(), account.password.c_str(),
                    account.role.c_str());
    }
    return 0;
}
