// Who did what: the change log of expenses and what the operations that write it share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine.h"

namespace database::detail {

// Local date and time with microseconds, "YYYY-MM-DD HH:MM:SS[.ffffff]", the form every stored
// date of this program takes; it sorts as text in time order.
std::string local_timestamp();

inline engine::Statement& bind_account(engine::Statement& stmt, int index,
                                       std::optional<std::int64_t> account) {
    return account ? stmt.bind(index, *account) : stmt.bind_null(index);
}

// An expense as it stands, read inside the transaction that changes it.
struct ExpenseState {
    std::int64_t purchase_order_id = 0;
    double amount = 0;
    std::string category;
    std::optional<std::string> description;
    std::optional<std::string> status;
    std::optional<double> approved_amount;
};

// Reads the expense and holds its row for the transaction; nothing when it does not exist.
// Another desk changing the same expense waits until this one commits, so the "old" values
// written to the change log are the ones really replaced.
std::optional<ExpenseState> lock_expense(engine::Session& db, std::int64_t expense_id);

struct ChangeValues {
    std::optional<std::string> old_status, new_status;
    std::optional<double> old_approved_amount, new_approved_amount;
    std::optional<double> old_amount, new_amount;
    std::optional<std::string> old_category, new_category;
    std::optional<std::string> old_description, new_description;
};

// Appends one entry to the change log; the caller's transaction makes it part of the change.
void log_change(engine::Session& db, std::int64_t expense_id, std::int64_t purchase_order_id,
                const char* action, std::optional<std::int64_t> account, const std::string& changed_at,
                const ChangeValues& values);

}  // namespace database::detail
