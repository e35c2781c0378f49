// Purchase orders and the spending summary every order list is built from.
#include "database.h"
#include "engine.h"

namespace database {
namespace {

// What each expense weighs on its order's budget: nothing once rejected, the approved amount
// once decided, the claimed amount while pending (or in any status this program never wrote).
// SUM skips NULL contributions; an order without any has spent 0. The statuses are bound as
// parameters 1 to 3.
// One correlated sum per order, each a range of the covering index on (purchase_order_id,
// status, amount, approved_amount): the same rows in the same order as a grouped join, so the
// same sums, without the grouping work per expense.
constexpr const char* kSummarySelect =
    "SELECT po.id, po.code, po.description, po.budget, "
    "COALESCE((SELECT SUM(CASE WHEN e.status IN (?, ?) THEN e.approved_amount "
    "WHEN e.status = ? THEN 0 ELSE e.amount END) "
    "FROM expenses e WHERE e.purchase_order_id = po.id), 0), "
    "po.status "
    "FROM purchase_orders po ";

}  // namespace

bool create_purchase_order(const std::string& code, const std::string& description, double budget) {
    engine::Session db;
    auto stmt =
        db.prepare("INSERT INTO purchase_orders (code, description, budget, status) VALUES (?, ?, ?, ?)");
    stmt.bind(1, code).bind(2, description).bind(3, budget).bind(4, kOrderOpen);
    return stmt.run_unless_duplicate();
}

std::vector<OrderSummaryRow> get_purchase_orders_summary(std::optional<std::int64_t> user_id,
                                                         const std::string& role) {
    const bool admin = role == kRoleAdmin;
    if (!admin && !user_id) {
        return {};
    }
    engine::Session db;
    std::string sql = kSummarySelect;
    if (!admin) {
        sql += "WHERE po.id IN (SELECT purchase_order_id FROM user_assignments WHERE user_id = ?) ";
    }
    sql += "ORDER BY po.id";
    auto stmt = db.prepare(sql);
    stmt.bind(1, kExpenseApproved).bind(2, kExpensePartial).bind(3, kExpenseRejected);
    if (!admin) {
        stmt.bind(4, *user_id);
    }
    std::vector<OrderSummaryRow> rows;
    while (stmt.step()) {
        rows.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_optional_text(2),
                        stmt.column_double(3), stmt.column_double(4), stmt.column_text(5)});
    }
    return rows;
}

void close_purchase_order(std::int64_t po_id) {
    engine::Session db;
    db.prepare("UPDATE purchase_orders SET status = ? WHERE id = ?")
        .bind(1, kOrderClosed)
        .bind(2, po_id)
        .run();
}

std::optional<std::string> get_purchase_order_status(std::int64_t po_id) {
    engine::Session db;
    auto stmt = db.prepare("SELECT status FROM purchase_orders WHERE id = ?");
    stmt.bind(1, po_id);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return stmt.column_text(0);
}

}  // namespace database
