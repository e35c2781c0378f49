// Peak memory of the administrator's main window over the full data set, in a process of its
// own so nothing else measured before can raise the figure. Prints one JSON object.
//
//   velmora_bench_window_rss                   the window, built and shown once
//   velmora_bench_window_rss --sign-in-cycles  ten sign-ins and logouts as admin through the
//                                              program's own loop (run_velmora), with the peak
//                                              after the first and after the last
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "bench_data.h"
#include "bench_gui.h"
#include "database.h"
#include "main_qt.h"

namespace {

constexpr int kCycles = 10;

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

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

template <class T>
T* shown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

int one_window(const velmora_bench::DatasetFacts& facts) {
    const long before = peak_rss_kib();
    VelmoraQt window(database::UserRecord{facts.admin_id, velmora_bench::kAdminName, database::kRoleAdmin});
    window.show();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const long peak = peak_rss_kib();
    std::cout << "{\"peak_rss_mib\": " << mib(peak) << ", \"before_window_mib\": " << mib(before)
              << ", \"history_rows\": " << window.history_model->rowCount()
              << ", \"order_rows\": " << window.oc_model->rowCount() << "}\n";
    return 0;
}

// Signs in as admin with the real password, lets the window show and paint, logs out, and
// again, all from inside the program's event loop, the way a person's clicks arrive.
int sign_in_cycles() {
    long after_one = 0;
    long after_all = 0;
    qsizetype windows_after_one = 0;
    qsizetype windows_after_all = 0;
    int cycle = 0;
    bool failed = false;
    std::function<void()> sign_in;
    std::function<void()> log_out;
    sign_in = [&] {
        if (cycle == 1) {
            after_one = peak_rss_kib();
            windows_after_one = QApplication::topLevelWidgets().size();
        }
        auto* login = shown<LoginWindow>();
        if (login == nullptr) {
            failed = true;
            QCoreApplication::exit(2);
            return;
        }
        if (cycle == kCycles) {
            after_all = peak_rss_kib();
            windows_after_all = QApplication::topLevelWidgets().size();
            login->close();
            return;
        }
        login->user_input->setText(QString::fromLatin1(velmora_bench::kAdminName));
        login->pass_input->setText(QString::fromLatin1(velmora_bench::kAdminPassword));
        login->check_login();
        QTimer::singleShot(0, log_out);
    };
    log_out = [&] {
        auto* main = shown<VelmoraQt>();
        if (main == nullptr) {
            failed = true;
            QCoreApplication::exit(3);
            return;
        }
        main->logout();
        ++cycle;
        QTimer::singleShot(0, sign_in);
    };
    QTimer::singleShot(0, sign_in);
    const int code = run_velmora();
    if (failed || code != 0 || cycle != kCycles) {
        std::cerr << "the sign-in cycles did not complete (exit code " << code << ", " << cycle
                  << " cycles)\n";
        return 1;
    }
    std::cout << "{\"cycles\": " << kCycles << ", \"after_one_cycle_mib\": " << mib(after_one)
              << ", \"after_all_cycles_mib\": " << mib(after_all)
              << ", \"windows_after_one_cycle\": " << windows_after_one
              << ", \"windows_after_all_cycles\": " << windows_after_all << "}\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool cycles = argc > 1 && std::strcmp(argv[1], "--sign-in-cycles") == 0;
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    velmora_bench::prefer_offscreen();
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!velmora_bench::enter_work_dir(work)) {
        return 1;
    }
    if (!cycles) {
        database::set_db_path(file);
        return one_window(facts);
    }
    // Signing in runs the login window's start-up on the file; it works on a copy so the
    // cached data set stays as generated.
    const auto copy = std::filesystem::path(work.path().toStdString()) / "gastos.db";
    velmora_bench::copy_dataset(copy);
    database::set_db_path(copy);
    return sign_in_cycles();
}
