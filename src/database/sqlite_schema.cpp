// The tables of the database file and the upgrade of files written by earlier versions.
#include <string>

#include "database.h"
#include "sqlite_engine.h"

namespace database::sqlite {
namespace {

using engine::literal;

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

std::string create_expenses() {
    return "CREATE TABLE IF NOT EXISTS expenses ("
           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
           "purchase_order_id INTEGER NOT NULL, "
           "amount REAL NOT NULL, "
           "category TEXT NOT NULL, "
           "description TEXT, "
           "receipt_path TEXT, "
           "status TEXT DEFAULT " +
           literal(kExpensePending) +
           ", "
           "date TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
           "FOREIGN KEY (purchase_order_id) REFERENCES purchase_orders (id))";
}

// Columns appended after every column that earlier versions know, in this order, so that each
// earlier column keeps its position and meaning and an earlier version still reads the file.
// Accounts already there stay active; expenses already there have no recorded author or decider.
constexpr struct {
    const char* probe;
    const char* add;
} kAccountabilityColumns[] = {
    {"SELECT active FROM users LIMIT 1", "ALTER TABLE users ADD COLUMN active INTEGER NOT NULL DEFAULT 1"},
    {"SELECT recorded_by FROM expenses LIMIT 1", "ALTER TABLE expenses ADD COLUMN recorded_by INTEGER"},
    {"SELECT decided_by FROM expenses LIMIT 1", "ALTER TABLE expenses ADD COLUMN decided_by INTEGER"},
    {"SELECT decided_at FROM expenses LIMIT 1", "ALTER TABLE expenses ADD COLUMN decided_at TEXT"},
};

// The change log of expenses. It names expenses and accounts by id without a declared link: an
// entry outlives the expense it describes, and nothing here is ever removed.
constexpr const char* kCreateChanges =
    "CREATE TABLE IF NOT EXISTS expense_changes ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "expense_id INTEGER NOT NULL, "
    "purchase_order_id INTEGER, "
    "action TEXT NOT NULL, "
    "changed_at TEXT NOT NULL, "
    "user_id INTEGER, "
    "old_status TEXT, new_status TEXT, "
    "old_approved_amount REAL, new_approved_amount REAL, "
    "old_amount REAL, new_amount REAL, "
    "old_category TEXT, new_category TEXT, "
    "old_description TEXT, new_description TEXT)";

// The spending summary reads only these columns of an order's expenses, so this index answers
// it without touching the table; the date index serves the newest-first history.
constexpr const char* kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_expenses_order_spent "
    "ON expenses (purchase_order_id, status, amount, approved_amount);"
    "CREATE INDEX IF NOT EXISTS idx_expenses_date ON expenses (date);"
    "CREATE INDEX IF NOT EXISTS idx_expense_changes_expense ON expense_changes (expense_id, id);";

// A probe is a select of the column; SQLite refusing to prepare it means the column is missing.
// Any other kind of failure (locked, unreadable, not a database) is a real error.
bool column_exists(sqlite3* db, const char* probe_sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, probe_sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK) {
        return true;
    }
    if (rc == SQLITE_ERROR) {
        return false;
    }
    throw_error(db, rc);
}

}  // namespace

void lay_out_schema(engine::SessionImpl& session, sqlite3* db) {
    session.exec(kCreateUsers);
    session.exec(kCreateAssignments);
    session.exec(kCreateOrders);
    session.exec(create_expenses());

    if (!column_exists(db, "SELECT approved_amount FROM expenses LIMIT 1")) {
        session.exec("ALTER TABLE expenses ADD COLUMN approved_amount REAL DEFAULT 0");
        // Before this column, an approved expense was approved in full.
        auto approve = session.prepare("UPDATE expenses SET approved_amount = amount WHERE status = ?");
        approve->bind_text(1, kExpenseApproved);
        while (approve->step(false)) {
        }
    }
    if (!column_exists(db, "SELECT status FROM purchase_orders LIMIT 1")) {
        session.exec("ALTER TABLE purchase_orders ADD COLUMN status TEXT DEFAULT " + literal(kOrderOpen));
    }
    // After the two columns above, for the same reason.
    for (const auto& column : kAccountabilityColumns) {
        if (!column_exists(db, column.probe)) {
            session.exec(column.add);
        }
    }
    session.exec(kCreateChanges);

    session.exec(kCreateIndexes);
}

}  // namespace database::sqlite
