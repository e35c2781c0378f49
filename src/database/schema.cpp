// Where the database lives, its tables, and the start-up routine that brings any file (none,
// an older one, a current one) to the current schema.
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "connection.h"
#include "database.h"
#include "password.h"

namespace database {
namespace {

std::mutex path_mutex;
std::optional<std::filesystem::path> path_override;

std::filesystem::path executable_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::current_path();
    }
    return exe.parent_path();
}

// Column order and declared types matter: SQLite derives affinity from the declared type, and
// files written by earlier versions must end up identical to new ones. The two columns added
// later (purchase_orders.status, expenses.approved_amount) are only ever added by the upgrade
// steps, so both kinds of file end with the same layout.
constexpr const char* kCreateUsers =
    "CREATE TABLE IF NOT EXISTS users ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "username TEXT UNIQUE NOT NULL, "
    "password TEXT NOT NULL, "
    "role TEXT NOT NULL)";

constexpr const char* kCreateAssignments =
    "CREATE TABLE IF NOT EXISTS user_assignments ("
    "user_id INTEGER NOT NULL, "
    "purchase_order_id INTEGER NOT NULL, "
    "PRIMARY KEY (user_id, purchase_order_id), "
    "FOREIGN KEY (user_id) REFERENCES users (id), "
    "FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))";

constexpr const char* kCreateOrders =
    "CREATE TABLE IF NOT EXISTS purchase_orders ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "code TEXT UNIQUE NOT NULL, "
    "description TEXT, "
    "budget REAL NOT NULL, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

constexpr const char* kCreateExpenses =
    "CREATE TABLE IF NOT EXISTS expenses ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "purchase_order_id INTEGER NOT NULL, "
    "amount REAL NOT NULL, "
    "category TEXT NOT NULL, "
    "description TEXT, "
    "receipt_path TEXT, "
    "status TEXT DEFAULT 'Pendiente', "
    "date TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))";

// The spending summary reads only these columns of an order's expenses, so this index answers
// it without touching the table; the date index serves the newest-first history.
constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_expenses_order_spent "
    "ON expenses (purchase_order_id, status, amount, approved_amount);"
    "CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses (date);";

// A probe is a select of the column; SQLite refusing to prepare it means the column is missing.
// Any other kind of failure (locked, unreadable, not a database) is a real error.
bool column_exists(detail::Connection& db, const char* probe_sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), probe_sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK) {
        return true;
    }
    if (rc == SQLITE_ERROR) {
        return false;
    }
    detail::throw_error(db.handle(), rc, {});
}

}  // namespace

std::filesystem::path db_path() {
    std::lock_guard lock(path_mutex);
    if (path_override) {
        return *path_override;
    }
    static const std::filesystem::path beside_executable = executable_dir() / "gastos.db";
    return beside_executable;
}

void set_db_path(const std::filesystem::path& path) {
    std::lock_guard lock(path_mutex);
    path_override = path;
}

void init_db() {
    detail::Connection db;
    detail::Transaction tx(db);

    db.exec(kCreateUsers);
    db.exec(kCreateAssignments);
    db.exec(kCreateOrders);
    db.exec(kCreateExpenses);

    {
        auto count = db.prepare("SELECT count(*) FROM users");
        count.step();
        const char* setting = std::getenv(kAdminPasswordVariable);
        if (count.column_int(0) == 0 && setting != nullptr && *setting != '\0') {
            db.prepare("INSERT INTO users (username, password, role) VALUES (?, ?, ?)")
                .bind(1, std::string_view("admin"))
                .bind(2, std::string_view(password::make_hash(setting)))
                .bind(3, std::string_view(kRoleAdmin))
                .run();
        }
    }

    if (!column_exists(db, "SELECT approved_amount FROM expenses LIMIT 1")) {
        db.exec("ALTER TABLE expenses ADD COLUMN approved_amount REAL DEFAULT 0");
        db.prepare("UPDATE expenses SET approved_amount = amount WHERE status = ?")
            .bind(1, std::string_view(kExpenseApproved))
            .run();
    }
    if (!column_exists(db, "SELECT status FROM purchase_orders LIMIT 1")) {
        db.exec("ALTER TABLE purchase_orders ADD COLUMN status TEXT DEFAULT 'Abierta'");
    }

    // Plain passwords left by earlier versions become hashes of the same text, so every
    // account keeps the password it had. Only a value without the scheme marker is such a
    // password: a marked value that does not parse (damaged, or written with a work factor this
    // version refuses) stays as it is and refuses every login, rather than turning its own text
    // into the account's password.
    const std::string marker = std::string(password::kMarker) + "$";
    std::vector<std::pair<std::int64_t, std::string>> plain;
    {
        auto users = db.prepare("SELECT id, password FROM users");
        while (users.step()) {
            std::string stored = users.column_text(1);
            if (!stored.starts_with(marker)) {
                plain.emplace_back(users.column_int(0), std::move(stored));
            }
        }
    }
    for (const auto& [id, text] : plain) {
        db.prepare("UPDATE users SET password = ? WHERE id = ?")
            .bind(1, std::string_view(password::make_hash(text)))
            .bind(2, id)
            .run();
    }

    db.exec(kCreateIndexes);
    tx.commit();
}

}  // namespace database
