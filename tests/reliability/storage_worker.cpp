// A separate process that drives the storage functions on a given file, so the reliability tests
// can run several writers at once, kill one mid-write, hold a lock from outside, or change the
// identity and limits of the process that touches the file.
//
//   velmora_storage_worker [--fsize BYTES] DB OP ARGS...
//     init                        init_db()
//     add PO_ID COUNT TAG [PAD]   add_expense COUNT times (description "TAG-<i>", then PAD
//                                 letters x); prints "<i>" on its own line once each call has
//                                 returned
//     summaries STOP_FILE         reads the order summary and the history in a loop until
//                                 STOP_FILE exists; prints "loops <n>"
//     hold-lock STOP_FILE         takes an exclusive lock with raw SQLite, prints "locked",
//                                 holds it until STOP_FILE exists, then releases it
//     save-until-closed FIRST N   for each order FIRST .. FIRST+N-1 in turn, records expenses
//                                 until storage refuses one because the order is closed; prints
//                                 "<order> <saved>"
//     close-while-saving FIRST N  for each of those orders, waits for its first expense, closes
//                                 it, and prints "<order> <expenses seen right after the close>"
//     deactivate-on GO_FILE ID    reaches storage once, waits until GO_FILE exists, deactivates
//                                 account ID and prints "changed", "last_admin" or
//                                 "no_such_account"
//
// With VELMORA_DATABASE set, DB is ignored and storage works on that server.
// A storage failure prints "StorageError <code>\t<message>" on standard error and exits 3.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "database.h"

namespace {

constexpr int kStorageFailure = 3;
constexpr int kUsage = 64;

int usage() {
    std::fprintf(stderr, "usage: velmora_storage_worker [--fsize BYTES] DB OP ARGS...\n");
    return kUsage;
}

// Every line is flushed at once: the parent counts a call as done only when its line arrives.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Connected before the signal, so two desks given the same signal act as close together as they
// can.
int deactivate_on(const std::filesystem::path& go, std::int64_t account) {
    (void)database::get_account(account);
    while (!std::filesystem::exists(go)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    switch (database::set_account_active(account, false)) {
        case database::AccountChange::changed:
            say("changed");
            break;
        case database::AccountChange::last_admin:
            say("last_admin");
            break;
        case database::AccountChange::no_such_account:
            say("no_such_account");
            break;
    }
    return 0;
}

int add(std::int64_t po_id, long count, const std::string& tag, std::size_t pad) {
    for (long i = 0; i < count; ++i) {
        database::add_expense(po_id, static_cast<double>(i) + 0.25, "Otros",
                              tag + "-" + std::to_string(i) + std::string(pad, 'x'), std::nullopt);
        say(std::to_string(i));
    }
    return 0;
}

int summaries(const std::filesystem::path& stop_file) {
    long loops = 0;
    // At least one full pass, so a reader started after the writers finished still reads.
    do {
        database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin);
        database::get_all_expenses(std::nullopt, database::kRoleAdmin);
        ++loops;
    } while (!std::filesystem::exists(stop_file));
    say("loops " + std::to_string(loops));
    return 0;
}

int save_until_closed(std::int64_t first, long count) {
    for (std::int64_t order = first; order < first + count; ++order) {
        long saved = 0;
        while (database::add_expense(order, 1, "Otros", "carrera", std::nullopt)) {
            ++saved;
        }
        say(std::to_string(order) + " " + std::to_string(saved));
    }
    return 0;
}

int close_while_saving(std::int64_t first, long count) {
    for (std::int64_t order = first; order < first + count; ++order) {
        // The saving desk may have failed; then there is nothing to wait for.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (database::get_expenses_by_oc(order).empty()) {
            if (std::chrono::steady_clock::now() > give_up) {
                std::fprintf(stderr, "order %lld got no expense in 30 s\n", static_cast<long long>(order));
                return 1;
            }
        }
        database::close_purchase_order(order);
        say(std::to_string(order) + " " + std::to_string(database::get_expenses_by_oc(order).size()));
    }
    return 0;
}

// Deliberately outside the storage layer: this is "another program" holding the file.
int hold_lock(const std::filesystem::path& db_file, const std::filesystem::path& stop_file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(db_file.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    say("locked");
    while (!std::filesystem::exists(stop_file)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    say("released");
    return 0;
}

int run(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--fsize") {
        // A file-size limit stands in for a full disk. With SIGXFSZ ignored, the write that
        // crosses the limit fails with EFBIG instead of killing the process.
        const rlim_t limit = std::strtoull(argv[i + 1], nullptr, 10);
        const rlimit r{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) {
            std::perror("setrlimit");
            return 1;
        }
        i += 2;
    }
    if (argc - i < 2) {
        return usage();
    }
    const std::filesystem::path db_file = argv[i];
    const std::string op = argv[i + 1];
    char** args = argv + i + 2;
    const int nargs = argc - i - 2;
    database::set_db_path(db_file);

    if (op == "init" && nargs == 0) {
        database::init_db();
        say("done");
        return 0;
    }
    if (op == "add" && (nargs == 3 || nargs == 4)) {
        return add(std::strtoll(args[0], nullptr, 10), std::strtol(args[1], nullptr, 10), args[2],
                   nargs == 4 ? std::strtoul(args[3], nullptr, 10) : 0);
    }
    if (op == "summaries" && nargs == 1) {
        return summaries(args[0]);
    }
    if (op == "save-until-closed" && nargs == 2) {
        return save_until_closed(std::strtoll(args[0], nullptr, 10), std::strtol(args[1], nullptr, 10));
    }
    if (op == "close-while-saving" && nargs == 2) {
        return close_while_saving(std::strtoll(args[0], nullptr, 10), std::strtol(args[1], nullptr, 10));
    }
    if (op == "deactivate-on" && nargs == 2) {
        return deactivate_on(args[0], std::strtoll(args[1], nullptr, 10));
    }
    if (op == "hold-lock" && nargs == 1) {
        return hold_lock(db_file, args[0]);
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const database::StorageError& error) {
        std::fprintf(stderr, "StorageError %d\t%s\n", error.sqlite_code(), error.what());
        return kStorageFailure;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exception\t%s\n", error.what());
        return 1;
    }
}
