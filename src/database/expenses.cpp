// Expense records: recording, the two lists, review decisions, edits and deletion.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "audit.h"
#include "database.h"
#include "engine.h"
#include "receipts.h"

namespace database {
namespace detail {

// The fraction is left out when it is exactly zero.
std::string local_timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto seconds = time_point_cast<std::chrono::seconds>(now);
    const auto micros = duration_cast<microseconds>(now - seconds).count();
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[40];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    if (micros != 0) {
        std::snprintf(buffer + n, sizeof buffer - n, ".%06lld", static_cast<long long>(micros));
    }
    return buffer;
}

}  // namespace detail

namespace {

using detail::local_timestamp;

// A list of the whole table spans tens of megabytes of fresh memory; backing it with huge
// pages turns thousands of page faults into a few dozen. Only a hint: ignored where the kernel
// does not offer them.
void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

// Inside the recording transaction, after the insert: whether the order is closed. On the file the
// transaction holds the write lock throughout; on a server the order row is locked from here to the
// commit, so a close either committed before this read (and the insert is rolled back) or waits for
// the expense. The order's existence is not checked. Writing first means a file that cannot be
// written says so before anything else.
bool order_is_closed(engine::Session& db, std::int64_t po_id) {
    auto stmt =
        db.prepare("SELECT status FROM purchase_orders WHERE id = ?" + std::string(db.lock_rows_clause()));
    stmt.bind(1, po_id);
    return stmt.step() && !stmt.column_is_null(0) && stmt.column_text(0) == kOrderClosed;
}

void insert_expense(engine::Session& db, std::int64_t po_id, double amount, const std::string& category,
                    const std::string& description, const std::optional<std::string>& receipt_path,
                    std::optional<std::int64_t> recorded_by) {
    auto stmt = db.prepare(
        "INSERT INTO expenses (purchase_order_id, amount, category, description, receipt_path, date, "
        "approved_amount, recorded_by) VALUES (?, ?, ?, ?, ?, ?, 0, ?)");
    stmt.bind(1, po_id)
        .bind(2, amount)
        .bind(3, category)
        .bind(4, description)
        .bind(5, receipt_path)
        .bind(6, local_timestamp());
    detail::bind_account(stmt, 7, recorded_by);
    stmt.run();
}

// The insert, then the closed check, then the commit: an expense on an order closed meanwhile is
// rolled back with everything the transaction holds (a server's receipt bytes included).
bool record_unless_closed(engine::Session& db, engine::Transaction& tx, std::int64_t po_id, double amount,
                          const std::string& category, const std::string& description,
                          const std::optional<std::string>& receipt_path,
                          std::optional<std::int64_t> recorded_by) {
    insert_expense(db, po_id, amount, category, description, receipt_path, recorded_by);
    if (order_is_closed(db, po_id)) {
        return false;
    }
    tx.commit();
    return true;
}

}  // namespace

bool add_expense(std::int64_t po_id, double amount, const std::string& category,
                 const std::string& description, const std::optional<std::string>& receipt_path,
                 std::optional<std::int64_t> recorded_by) {
    engine::Session db;
    engine::Transaction tx(db);
    return record_unless_closed(db, tx, po_id, amount, category, description, receipt_path, recorded_by);
}

bool add_expense(std::int64_t po_id, double amount, const std::string& category,
                 const std::string& description, const CapturedReceipt& receipt,
                 std::optional<std::int64_t> recorded_by) {
    engine::Session db;
    engine::Transaction tx(db);
    // The file holds the photograph already; a server takes its bytes now, with the expense.
    const std::string path = db.kind() == engine::Kind::server ? store_receipt(db, receipt) : receipt.path;
    return record_unless_closed(db, tx, po_id, amount, category, description, path, recorded_by);
}

std::vector<ExpenseHistoryRow> get_all_expenses(std::optional<std::int64_t> user_id,
                                                const std::string& role) {
    const bool admin = role == kRoleAdmin;
    if (!admin && !user_id) {
        return {};
    }
    engine::Session db;
    std::string sql =
        "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
        "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id ";
    if (!admin) {
        sql += "JOIN user_assignments ua ON ua.purchase_order_id = e.purchase_order_id AND ua.user_id = ? ";
    }
    sql += "ORDER BY e.date DESC";
    auto stmt = db.prepare(sql);
    if (!admin) {
        stmt.bind(1, *user_id);
    }
    std::vector<ExpenseHistoryRow> rows;
    if (admin) {
        // The whole table can be hundreds of thousands of rows: sizing the list once (an upper
        // bound; counting is cheap next to the read) saves moving every row on each regrowth.
        auto count = db.prepare("SELECT count(*) FROM expenses");
        count.step();
        rows.reserve(static_cast<std::size_t>(count.column_int(0)));
        advise_huge_pages(rows.data(), rows.capacity() * sizeof(ExpenseHistoryRow));
    }
    while (stmt.step()) {
        // Braces, not emplace_back's parentheses: clang (the fuzz build) has no parenthesized
        // aggregate initialisation yet.
        rows.push_back({stmt.column_int(0), stmt.column_double(1), stmt.column_text(2),
                        stmt.column_optional_text(3), stmt.column_optional_text(4), stmt.column_text(5),
                        stmt.column_text(6), stmt.column_text(7), stmt.column_optional_double(8)});
    }
    return rows;
}

std::vector<OrderExpenseRow> get_expenses_by_oc(std::int64_t oc_id) {
    engine::Session db;
    auto stmt = db.prepare(
        "SELECT id, amount, category, description, receipt_path, date, status, approved_amount "
        "FROM expenses WHERE purchase_order_id = ? ORDER BY date DESC");
    stmt.bind(1, oc_id);
    std::vector<OrderExpenseRow> rows;
    while (stmt.step()) {
        rows.push_back({stmt.column_int(0), stmt.column_double(1), stmt.column_text(2),
                        stmt.column_optional_text(3), stmt.column_optional_text(4), stmt.column_text(5),
                        stmt.column_text(6), stmt.column_optional_double(7)});
    }
    return rows;
}

// Each change below and its entry in the change log are one transaction: the log never holds a
// change that did not happen, and no change happens unlogged.
bool update_expense_status(std::int64_t expense_id, const std::string& new_status, double approved_amount,
                           std::optional<std::int64_t> decided_by) {
    engine::Session db;
    engine::Transaction tx(db);
    const auto before = detail::lock_expense(db, expense_id);
    if (!before) {
        return false;
    }
    const std::string now = local_timestamp();
    auto stmt = db.prepare(
        "UPDATE expenses SET status = ?, approved_amount = ?, decided_by = ?, decided_at = ? WHERE id = ?");
    stmt.bind(1, new_status).bind(2, approved_amount);
    detail::bind_account(stmt, 3, decided_by);
    stmt.bind(4, now).bind(5, expense_id).run();
    detail::ChangeValues change;
    change.old_status = before->status;
    change.new_status = new_status;
    change.old_approved_amount = before->approved_amount;
    change.new_approved_amount = approved_amount;
    detail::log_change(db, expense_id, before->purchase_order_id, kChangeDecision, decided_by, now, change);
    tx.commit();
    return true;
}

bool delete_expense(std::int64_t expense_id, std::optional<std::int64_t> deleted_by) {
    engine::Session db;
    engine::Transaction tx(db);
    const auto before = detail::lock_expense(db, expense_id);
    if (!before) {
        return false;
    }
    // The entry keeps the expense as it stood; the log survives the row.
    detail::ChangeValues change;
    change.old_status = before->status;
    change.old_approved_amount = before->approved_amount;
    change.old_amount = before->amount;
    change.old_category = before->category;
    change.old_description = before->description;
    detail::log_change(db, expense_id, before->purchase_order_id, kChangeDelete, deleted_by,
                       local_timestamp(), change);
    db.prepare("DELETE FROM expenses WHERE id = ?").bind(1, expense_id).run();
    tx.commit();
    return true;
}

bool update_expense(std::int64_t expense_id, double amount, const std::string& category,
                    const std::string& description, std::optional<std::int64_t> edited_by) {
    engine::Session db;
    engine::Transaction tx(db);
    const auto before = detail::lock_expense(db, expense_id);
    if (!before) {
        return false;
    }
    db.prepare("UPDATE expenses SET amount = ?, category = ?, description = ? WHERE id = ?")
        .bind(1, amount)
        .bind(2, category)
        .bind(3, description)
        .bind(4, expense_id)
        .run();
    // Saving the form unchanged is not a change worth an entry.
    if (before->amount != amount || before->category != category || before->description != description) {
        detail::ChangeValues change;
        change.old_amount = before->amount;
        change.new_amount = amount;
        change.old_category = before->category;
        change.new_category = category;
        change.old_description = before->description;
        change.new_description = description;
        detail::log_change(db, expense_id, before->purchase_order_id, kChangeEdit, edited_by,
                           local_timestamp(), change);
    }
    tx.commit();
    return true;
}

}  // namespace database
