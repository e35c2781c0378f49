// Who did what to each expense: the change log, and reading it back with who recorded and who
// decided the expense.
#include "audit.h"

#include "database.h"

namespace database {
namespace detail {
namespace {

engine::Statement& bind(engine::Statement& stmt, int index, const std::optional<double>& value) {
    return value ? stmt.bind(index, *value) : stmt.bind_null(index);
}

}  // namespace

std::optional<ExpenseState> lock_expense(engine::Session& db, std::int64_t expense_id) {
    // A write that changes nothing takes the row's write lock on either engine (a shared read lock
    // would let two desks read the same old values and then block each other), and tells
    // whether the row is there at all.
    db.prepare("UPDATE expenses SET status = status WHERE id = ?").bind(1, expense_id).run();
    if (db.changes() == 0) {
        return std::nullopt;
    }
    auto stmt = db.prepare(
        "SELECT purchase_order_id, amount, category, description, status, approved_amount "
        "FROM expenses WHERE id = ?");
    stmt.bind(1, expense_id);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return ExpenseState{stmt.column_int(0),           stmt.column_double(1),
                        stmt.column_text(2),          stmt.column_optional_text(3),
                        stmt.column_optional_text(4), stmt.column_optional_double(5)};
}

void log_change(engine::Session& db, std::int64_t expense_id, std::int64_t purchase_order_id,
                const char* action, std::optional<std::int64_t> account, const std::string& changed_at,
                const ChangeValues& v) {
    auto stmt = db.prepare(
        "INSERT INTO expense_changes (expense_id, purchase_order_id, action, changed_at, user_id, "
        "old_status, new_status, old_approved_amount, new_approved_amount, old_amount, new_amount, "
        "old_category, new_category, old_description, new_description) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    stmt.bind(1, expense_id).bind(2, purchase_order_id).bind(3, action).bind(4, changed_at);
    bind_account(stmt, 5, account);
    stmt.bind(6, v.old_status).bind(7, v.new_status);
    bind(stmt, 8, v.old_approved_amount);
    bind(stmt, 9, v.new_approved_amount);
    bind(stmt, 10, v.old_amount);
    bind(stmt, 11, v.new_amount);
    stmt.bind(12, v.old_category).bind(13, v.new_category);
    stmt.bind(14, v.old_description).bind(15, v.new_description);
    stmt.run();
}

}  // namespace detail

ExpenseAudit get_expense_audit(std::int64_t expense_id) {
    engine::Session db;
    ExpenseAudit audit;
    {
        // An account id that names no account (a file edited by hand) reads as unknown.
        auto stmt = db.prepare(
            "SELECT r.username, d.username, e.decided_at FROM expenses e "
            "LEFT JOIN users r ON r.id = e.recorded_by LEFT JOIN users d ON d.id = e.decided_by "
            "WHERE e.id = ?");
        stmt.bind(1, expense_id);
        if (stmt.step()) {
            audit.recorded_by = stmt.column_optional_text(0);
            audit.decided_by = stmt.column_optional_text(1);
            audit.decided_at = stmt.column_optional_text(2);
        }
    }
    auto stmt = db.prepare(
        "SELECT c.id, c.action, c.changed_at, u.username, c.old_status, c.new_status, "
        "c.old_approved_amount, c.new_approved_amount, c.old_amount, c.new_amount, c.old_category, "
        "c.new_category, c.old_description, c.new_description "
        "FROM expense_changes c LEFT JOIN users u ON u.id = c.user_id "
        "WHERE c.expense_id = ? ORDER BY c.id DESC");
    stmt.bind(1, expense_id);
    while (stmt.step()) {
        ExpenseChange change;
        change.id = stmt.column_int(0);
        change.action = stmt.column_text(1);
        change.changed_at = stmt.column_text(2);
        change.changed_by = stmt.column_optional_text(3);
        change.old_status = stmt.column_optional_text(4);
        change.new_status = stmt.column_optional_text(5);
        change.old_approved_amount = stmt.column_optional_double(6);
        change.new_approved_amount = stmt.column_optional_double(7);
        change.old_amount = stmt.column_optional_double(8);
        change.new_amount = stmt.column_optional_double(9);
        change.old_category = stmt.column_optional_text(10);
        change.new_category = stmt.column_optional_text(11);
        change.old_description = stmt.column_optional_text(12);
        change.new_description = stmt.column_optional_text(13);
        audit.changes.push_back(std::move(change));
    }
    return audit;
}

}  // namespace database
