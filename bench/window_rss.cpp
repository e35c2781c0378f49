// Peak memory of the administrator's main window over the full data set, in a process of its
// own so nothing else measured before can raise the figure. Prints one JSON object.
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include <fstream>
#include <iostream>
#include <string>

#include "bench_data.h"
#include "database.h"
#include "main_qt.h"

namespace {

// VmHWM of /proc/self/status in KiB: the process's own peak resident size.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid() || chdir(work.path().toLocal8Bit().constData()) != 0) {
        std::cerr << "no temporary working directory\n";
        return 1;
    }
    database::set_db_path(file);
    const long before = peak_rss_kib();
    VelmoraQt window(database::UserRecord{facts.admin_id, velmora_bench::kAdminName, database::kRoleAdmin});
    window.show();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const long peak = peak_rss_kib();
    std::cout << "{\"peak_rss_mib\": " << static_cast<double>(peak) / 1024.0
              << ", \"before_window_mib\": " << static_cast<double>(before) / 1024.0
              << ", \"history_rows\": " << window.history_model->rowCount()
              << ", \"order_rows\": " << window.oc_model->rowCount() << "}\n";
    return 0;
}
