/*
 * Copies the local database file and its receipts to a server from the command line and prints a
 * count for each kind of record. An empty connection string prints the usage line and returns 2
 * before anything is read. Otherwise it names the source file and the target, calls copy_to_server
 * once and prints its report. Any exception is written to stderr, and the result is 1.
 */
#include "main_qt/copy_command.h"

#include <cstdio>

#include "database.h"

int run_copy_to_server(const std::string& conninfo) {
    if (conninfo.empty()) {
        std::fprintf(stderr, "Uso: velmora --copy-to-server \"<conexión>\"\n");
        return 2;
    }
    const auto file = database::db_path();
    std::printf("Copiando %s al %s...\n", file.c_str(), database::postgres_location(conninfo).c_str());
    try {
        const auto report = database::copy_to_server(file, conninfo);
        std::printf("Cuentas: %lld\n", static_cast<long long>(report.users));
        std::printf("Órdenes de compra: %lld\n", static_cast<long long>(report.orders));
        std::printf("Asignaciones: %lld\n", static_cast<long long>(report.assignments));
        std::printf("Gastos: %lld, por un total de %.2f\n", static_cast<long long>(report.expenses),
                    report.total_amount);
        std::printf("Boletas: %lld\n", static_cast<long long>(report.receipts));
        // Receipts whose files were absent are listed by path; their expenses were copied anyway.
        if (!report.missing_receipts.empty()) {
            std::printf("Boletas sin archivo (los gastos se copiaron sin su imagen): %zu\n",
                        report.missing_receipts.size());
            for (const auto& path : report.missing_receipts) {
                std::printf("  %s\n", path.c_str());
            }
        }
        std::printf("Listo.\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "No se copió nada: %s\n", error.what());
        return 1;
    }
}
