// Storage faults on the real file, met by a separate process: a file that cannot be opened or
// written, one that vanishes mid-run, a full disk, a lock held by another program. Each must end
// in a StorageError carrying SQLite's reason, never a crash, and never a half-written file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "database.h"
#include "file_checks.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

// A file under test in its own directory that any account may enter.
struct Place {
    SharedTempDir dir;
    fs::path db = dir.path() / "gastos.db";

    // Runs the worker on this place's file, as root or as nobody.
    Finished worker(const std::vector<std::string>& args, bool nobody = false,
                    const std::vector<std::string>& options = {}) const {
        std::vector<std::string> argv;
        if (nobody) {
            argv = as_nobody();
            argv.push_back(copy_worker_into(dir.path()).string());
        } else {
            argv.push_back(worker_path().string());
        }
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(db.string());
        argv.insert(argv.end(), args.begin(), args.end());
        return run_to_end(argv);
    }
    std::vector<std::string> worker_argv(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{worker_path().string(), db.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // A current file with one order (id 1) and `expenses` expenses against it.
    void current_file(int expenses = 0) const {
        database::set_db_path(db);
        database::init_db();
        ASSERT_TRUE(database::create_purchase_order("OC-1", "Obra", 1000));
        for (int i = 0; i < expenses; ++i) {
            database::add_expense(1, 10, "Comida", "antes-" + std::to_string(i), std::nullopt);
        }
    }
    std::int64_t expense_count() const { return query_int(db, "SELECT count(*) FROM expenses"); }
};

class FaultTest : public ::testing::Test, protected Place {
protected:
    void SetUp() override { database::set_db_path(db); }
};

// What a failing worker says on standard error.
std::string storage_error(int code, const std::string& message) {
    return "StorageError " + std::to_string(code) + "\t" + message + "\n";
}

// The primary result code and the message of a failing worker.
std::pair<int, std::string> error_reason(const std::string& err) {
    const auto tab = err.find('\t');
    if (!err.starts_with("StorageError ") || tab == std::string::npos || !err.ends_with("\n")) {
        return {-1, err};
    }
    return {std::stoi(err.substr(13, tab - 13)) & 0xff, err.substr(tab + 1, err.size() - tab - 2)};
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FaultTest, UnusableFilesAreReportedAndLeftExactlyAsTheyWere) {
    struct Case {
        std::string name;
        std::function<void(Place&)> setup;
        bool as_nobody;
        int code;
        std::string message;
        bool init_fails = true;  // false: a current file needs no write to start
    };
    const auto write_file = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    const Case cases[] = {
        {"a directory where the file should be", [](Place& t) { fs::create_directory(t.db); }, false,
         SQLITE_CANTOPEN, "unable to open database file"},
        {"a directory that does not exist",
         [](Place& t) { t.db = t.dir.path() / "no-such-dir" / "gastos.db"; }, false, SQLITE_CANTOPEN,
         "unable to open database file"},
        {"a text file",
         [&](Place& t) {
             std::string text;
             for (int i = 0; i < 200; ++i) {
                 text += "Esto no es una base de datos.\n";
             }
             write_file(t.db, text);
         },
         false, SQLITE_NOTADB, "file is not a database"},
        {"random bytes",
         [&](Place& t) {
             std::mt19937 random(8);
             std::string bytes(8192, '\0');
             for (auto& b : bytes) {
                 b = static_cast<char>(random());
             }
             write_file(t.db, bytes);
         },
         false, SQLITE_NOTADB, "file is not a database"},
        {"a database whose header was overwritten",
         [&](Place& t) {
             t.current_file(3);
             std::fstream f(t.db, std::ios::binary | std::ios::in | std::ios::out);
             f.write("NOT SQLITE FORMAT", 17);
         },
         false, SQLITE_NOTADB, "file is not a database"},
        // File permissions do not bind root, so these run the worker as nobody.
        {"a read-only file",
         [](Place& t) {
             t.current_file(3);
             fs::permissions(t.db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, SQLITE_READONLY, "attempt to write a readonly database", false},
        {"a read-only file that needs an upgrade",
         [](Place& t) {
             t.current_file(3);
             // An older layout: the upgrade would add the column back.
             sqlite3* raw = nullptr;
             sqlite3_open(t.db.c_str(), &raw);
             sqlite3_exec(raw, "ALTER TABLE purchase_orders DROP COLUMN status", nullptr, nullptr, nullptr);
             sqlite3_close(raw);
             fs::permissions(t.db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         true, SQLITE_READONLY, "attempt to write a readonly database"},
        {"a writable file in a read-only directory",
         [](Place& t) {
             t.current_file(3);
             fs::permissions(t.db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::group_write | fs::perms::others_read |
                                       fs::perms::others_write);
         },
         true, SQLITE_READONLY, "attempt to write a readonly database", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place t;
        c.setup(t);
        database::set_db_path(t.db);
        if (c.as_nobody) {
            copy_worker_into(t.dir.path());
        }
        const bool existed = fs::exists(t.db);
        const bool regular = fs::is_regular_file(t.db);
        const std::string before = regular ? file_bytes(t.db) : "";
        const auto names = listing(t.dir.path());

        // Start-up and a write: refused with SQLite's own reason, and nothing crashes. A
        // current file that may only be read still starts: start-up then writes nothing.
        for (const auto& op : std::vector<std::vector<std::string>>{{"init"}, {"add", "1", "1", "x"}}) {
            const Finished run = t.worker(op, c.as_nobody);
            EXPECT_EQ(run.term_signal, 0) << op[0];
            if (op[0] == "init" && !c.init_fails) {
                EXPECT_EQ(run.exit_code, 0) << run.err;
                EXPECT_EQ(run.out, "done\n");
                continue;
            }
            EXPECT_EQ(run.exit_code, 3) << op[0] << ": " << run.err;
            EXPECT_EQ(error_reason(run.err), std::make_pair(c.code, c.message)) << op[0] << ": " << run.err;
            EXPECT_EQ(run.out, "") << op[0];
        }
        // The same failure inside this process is a StorageError, not an abort. (Permissions do
        // not bind root, so the read-only cases are left to the worker.)
        if (!c.as_nobody) {
            try {
                database::init_db();
                ADD_FAILURE() << "init_db succeeded";
            } catch (const database::StorageError& error) {
                EXPECT_EQ(error.sqlite_code() & 0xff, c.code);
                EXPECT_EQ(error.what(), c.message);
            }
        }
        // Nothing was written, created or left behind.
        EXPECT_EQ(fs::exists(t.db), existed);
        EXPECT_EQ(fs::is_regular_file(t.db), regular);
        if (regular) {
            EXPECT_TRUE(file_bytes(t.db) == before) << "the file changed";
        }
        EXPECT_EQ(listing(t.dir.path()), names) << "a file was left behind";
    }
}

TEST_F(FaultTest, ReadOnlyFileRefusesWritesButStillReads) {
    current_file(3);
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = file_bytes(db);
    const Finished run = worker({"add", "1", "5", "ro"}, true);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(file_bytes(db) == before);
    EXPECT_EQ(expense_count(), 3);
    // Reading needs no write access: a pass over the summary and the history succeeds.
    const fs::path stop = dir.path() / "stop";
    std::ofstream(stop).put('\n');
    const Finished read = worker({"summaries", stop.string()}, true);
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(read.out, "loops 1\n");
}

TEST_F(FaultTest, FileDeletedWhileRecordingIsRecreatedByTheNextInit) {
    current_file();
    ChildProcess child(worker_argv({"add", "1", "1000000", "borrado"}));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(child.read_line(std::chrono::seconds(30))) << "worker stalled";
    }
    fs::remove(db);
    const Finished run = child.wait();
    // A call that had the file open when it vanished is refused when it writes (SQLite notices
    // the file is gone); a call that starts afterwards opens the path afresh, meets an empty new
    // file and finds no table. Either way the worker stops with a reason, never a crash.
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_EQ(run.exit_code, 3);
    const auto reason = error_reason(run.err);
    if (reason.first == SQLITE_READONLY) {
        EXPECT_EQ(reason.second, "attempt to write a readonly database");
        EXPECT_TRUE(run.err.starts_with("StorageError " + std::to_string(SQLITE_READONLY_DBMOVED) + "\t"));
    } else {
        EXPECT_EQ(reason, std::make_pair(SQLITE_ERROR, std::string("no such table: expenses")));
        ASSERT_TRUE(fs::exists(db));
        EXPECT_EQ(query_column(db, "SELECT name FROM sqlite_master"), std::vector<std::string>{});
    }

    // The next start-up brings the new file to the full schema, and recording works again.
    const Finished init = worker({"init"});
    EXPECT_EQ(init.exit_code, 0) << init.err;
    EXPECT_EQ(integrity_check(db), "ok");
    ASSERT_TRUE(database::create_purchase_order("OC-2", "Nueva", 50));
    const Finished again = worker({"add", "1", "3", "de-nuevo"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(expense_count(), 3);
}

TEST_F(FaultTest, FullDiskFailsOneWriteKeepsEveryEarlierRowAndRecovers) {
    struct Case {
        const char* name;
        int code;
        std::string message;
    };
    const Case cases[] = {
        // A per-process file-size limit: the write past it fails with EFBIG, which SQLite
        // reports as an I/O error.
        {"file-size limit", SQLITE_IOERR, "disk I/O error"},
        // A real file system with no space left (a small tmpfs in a private mount namespace):
        // ENOSPC, which SQLite reports as a full disk.
        {"full file system", SQLITE_FULL, "database or disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place t;
        t.current_file(2);
        const auto size = fs::file_size(t.db);
        // Room for a few pages more, ending inside a page.
        const std::size_t room = 6 * 4096 + 100;
        const std::vector<std::string> fill = {"add", "1", "1000", "lleno", "1500"};
        const std::vector<std::string> more = {"add", "1", "5", "espacio"};
        Finished full;
        if (std::string(c.name) == "file-size limit") {
            full = t.worker(fill, false, {"--fsize", std::to_string(size + room)});
        } else {
            if (!running_as_root()) {
                ADD_FAILURE() << "mounting a small file system needs root";
                continue;
            }
            // Inside the namespace the file is copied onto a tmpfs with about `room` bytes free
            // (plus what the journal needs), the
            // worker fills it, and the file (with any journal) is copied back out.
            const fs::path mnt = t.dir.path() / "mnt";
            fs::create_directory(mnt);
            const std::string w = worker_path().string(), d = t.db.string(), m = mnt.string();
            const std::string script =
                "set -e; mount -t tmpfs -o size=" + std::to_string(size + room + 2 * 4096) + " tmpfs '" + m +
                "'; cp '" + d + "' '" + m + "/gastos.db'; set +e; '" + w + "' '" + m +
                "/gastos.db' add 1 1000 lleno 1500; rc=$?; " + "cp '" + m + "'/gastos.db* '" +
                t.dir.path().string() + "/'; exit $rc";
            full = run_to_end({"unshare", "-m", "sh", "-c", script});
        }
        EXPECT_EQ(full.term_signal, 0);
        EXPECT_EQ(full.exit_code, 3) << full.err;
        ASSERT_TRUE(full.err.starts_with("StorageError ")) << full.err;
        EXPECT_EQ(std::stoi(full.err.substr(13)) & 0xff, c.code) << full.err;
        EXPECT_TRUE(full.err.ends_with("\t" + c.message + "\n")) << full.err;

        // Every call that returned is there, the one that failed is not, and the file is sound.
        std::vector<std::string> reported;
        std::istringstream out(full.out);
        for (std::string line; std::getline(out, line);) {
            reported.push_back("lleno-" + line + std::string(1500, 'x'));
        }
        EXPECT_GE(reported.size(), 3u);
        EXPECT_EQ(integrity_check(t.db), "ok");
        EXPECT_EQ(query_column(
                      t.db, "SELECT description FROM expenses WHERE description GLOB 'lleno-*' ORDER BY id"),
                  reported);
        EXPECT_EQ(t.expense_count(), 2 + static_cast<std::int64_t>(reported.size()));

        // With room again, the same program records again.
        const Finished after = t.worker(more);
        EXPECT_EQ(after.exit_code, 0) << after.err;
        EXPECT_EQ(t.expense_count(), 2 + static_cast<std::int64_t>(reported.size()) + 5);
        EXPECT_EQ(integrity_check(t.db), "ok");
        std::printf("full disk (%s): %zu rows kept, the next write refused with \"%s\"\n", c.name,
                    reported.size(), c.message.c_str());
    }
}

TEST_F(FaultTest, UpgradeThatCannotFinishLeavesTheOlderFileExactlyAsItWas) {
    // A file from an earlier version: no approved amounts, no order status, plain passwords, and
    // enough approved expenses that the upgrade must rewrite every page of them.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        std::string sql =
            "BEGIN;"
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
            "password TEXT NOT NULL, role TEXT NOT NULL);"
            "CREATE TABLE user_assignments (user_id INTEGER NOT NULL, purchase_order_id INTEGER NOT NULL, "
            "PRIMARY KEY (user_id, purchase_order_id));"
            "CREATE TABLE purchase_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL, "
            "description TEXT, budget REAL NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
            "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, purchase_order_id INTEGER NOT "
            "NULL, "
            "amount REAL NOT NULL, category TEXT NOT NULL, description TEXT, receipt_path TEXT, "
            "status TEXT DEFAULT 'Pendiente', date TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
            "INSERT INTO users (username, password, role) VALUES ('admin', 'clave-vieja', 'admin'), "
            "('ana', 'otra-clave', 'user');"
            "INSERT INTO purchase_orders (code, description, budget) VALUES ('OC-1', 'Obra', 1e9);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
            "INSERT INTO expenses (purchase_order_id, amount, category, description, status) "
            "SELECT 1, i, 'Comida', 'gasto ' || i, 'Aprobado' FROM n;"
            "COMMIT;";
        ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    const std::string before = file_bytes(db);

    // Room for half the file: the upgrade's journal runs out of space part-way through.
    const Finished cut = worker({"init"}, false, {"--fsize", std::to_string(before.size() / 2)});
    EXPECT_EQ(cut.exit_code, 3) << cut.err;
    EXPECT_EQ(error_reason(cut.err), std::make_pair(SQLITE_IOERR, std::string("disk I/O error")));
    EXPECT_TRUE(file_bytes(db) == before) << "a failed upgrade changed the file";
    EXPECT_EQ(integrity_check(db), "ok");

    // With room, the same upgrade completes in full.
    const Finished done = worker({"init"});
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM expenses WHERE approved_amount = amount"), 5000);
    EXPECT_EQ(query_column(db, "SELECT status FROM purchase_orders"), std::vector<std::string>{"Abierta"});
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM users WHERE password GLOB 'pbkdf2_sha256$*'"), 2);
}

TEST_F(FaultTest, LockHeldByAnotherProgramIsWaitedOutOrReportedWithoutAPartialRow) {
    current_file(1);
    const fs::path stop = dir.path() / "release";

    // Held past the 5-second wait: every operation gives up with "database is locked".
    {
        ChildProcess holder(worker_argv({"hold-lock", stop.string()}));
        ASSERT_EQ(holder.read_line(std::chrono::seconds(30)), "locked");
        ChildProcess writer(worker_argv({"add", "1", "1", "bloqueado"}));
        ChildProcess starter(worker_argv({"init"}));
        const Finished write = writer.wait();
        const Finished start = starter.wait();
        std::ofstream(stop).put('\n');
        EXPECT_EQ(holder.wait().exit_code, 0);
        for (const Finished* run : {&write, &start}) {
            EXPECT_EQ(run->exit_code, 3) << run->err;
            EXPECT_EQ(run->err, storage_error(SQLITE_BUSY, "database is locked"));
            EXPECT_EQ(run->out, "");
        }
        EXPECT_EQ(expense_count(), 1);
        EXPECT_EQ(integrity_check(db), "ok");
    }
    fs::remove(stop);

    // Released within the wait: the writer blocks meanwhile, then succeeds.
    {
        ChildProcess holder(worker_argv({"hold-lock", stop.string()}));
        ASSERT_EQ(holder.read_line(std::chrono::seconds(30)), "locked");
        ChildProcess writer(worker_argv({"add", "1", "2", "esperado"}));
        // Nothing may be recorded while the other program holds the file.
        EXPECT_EQ(writer.read_line(std::chrono::milliseconds(1500)), std::nullopt);
        std::ofstream(stop).put('\n');
        const Finished write = writer.wait();
        EXPECT_EQ(holder.wait().exit_code, 0);
        EXPECT_EQ(write.exit_code, 0) << write.err;
        EXPECT_EQ(write.out, "0\n1\n");
        EXPECT_EQ(expense_count(), 3);
    }
}

}  // namespace
