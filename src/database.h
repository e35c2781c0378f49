// Storage: the one SQLite file that holds every account, order and expense.
//
// Every function opens its own connection, does its work (writes inside one transaction),
// and closes the connection before returning. Nothing is cached between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace database {

// Any failure other than the expected duplicate user name or order code: the file cannot be
// opened, created or written, a lock outlived the wait, the disk is full, it is not a database.
// what() carries SQLite's own message.
class StorageError : public std::runtime_error {
public:
    StorageError(const std::string& message, int sqlite_code)
        : std::runtime_error(message), code_(sqlite_code) {}
    int sqlite_code() const { return code_; }

private:
    int code_;
};

struct UserRecord {
    std::int64_t id = 0;
    std::string username;
    std::string role;
};

struct OrderSummaryRow {
    std::int64_t id = 0;
    std::string code;
    std::optional<std::string> description;
    double budget = 0;
    double spent = 0;
    std::string status;
};

struct ExpenseHistoryRow {
    std::int64_t id = 0;
    double amount = 0;
    std::string category;
    std::optional<std::string> description, receipt_path;
    std::string date, code, status;
    std::optional<double> approved_amount;
};

struct OrderExpenseRow {
    std::int64_t id = 0;
    double amount = 0;
    std::string category;
    std::optional<std::string> description, receipt_path;
    std::string date, status;
    std::optional<double> approved_amount;
};

struct ExpenseView {
    std::int64_t id = 0;
    double amount = 0;
    std::string category;
    std::optional<std::string> description, receipt_path;
    std::string date, code;
};

// Roles and statuses as they are stored and compared. Every query, table definition and column
// default takes these words from here, so a stored word is spelled in one place only.
inline constexpr const char* kRoleAdmin = "admin";
inline constexpr const char* kRoleUser = "user";
inline constexpr const char* kOrderOpen = "Abierta";
inline constexpr const char* kOrderClosed = "Cerrada";
inline constexpr const char* kExpensePending = "Pendiente";
inline constexpr const char* kExpenseApproved = "Aprobado";
inline constexpr const char* kExpensePartial = "Aprobado Parcial";
inline constexpr const char* kExpenseRejected = "Rechazado";

// The environment variable holding the first administrator's password. Read by init_db only
// while there is no account at all; never stored in the clear, never shown.
inline constexpr const char* kAdminPasswordVariable = "VELMORA_ADMIN_PASSWORD";
// The user name of that first administrator.
inline constexpr const char* kFirstAdminName = "admin";

// Where the database lives: "gastos.db" beside the running executable.
std::filesystem::path db_path();

// Test-only: points storage at another file. Not for production code.
void set_db_path(const std::filesystem::path& path);

void init_db();

std::optional<UserRecord> verify_login(const std::string& username, const std::string& password);
bool create_user(const std::string& username, const std::string& password, const std::string& role);
std::vector<UserRecord> get_users();
void assign_oc(std::int64_t user_id, std::int64_t po_id);
// Number of accounts; lets the program say why nobody can sign in to a new file.
std::int64_t count_users();

bool create_purchase_order(const std::string& code, const std::string& description, double budget);
std::vector<OrderSummaryRow> get_purchase_orders_summary(std::optional<std::int64_t> user_id = {},
                                                         const std::string& role = kRoleUser);
void close_purchase_order(std::int64_t po_id);
// The stored status of one order, or nothing when the order does not exist.
std::optional<std::string> get_purchase_order_status(std::int64_t po_id);

void add_expense(std::int64_t po_id, double amount, const std::string& category,
                 const std::string& description, const std::optional<std::string>& receipt_path);
std::vector<ExpenseHistoryRow> get_all_expenses(std::optional<std::int64_t> user_id = {},
                                                const std::string& role = kRoleUser);
std::vector<OrderExpenseRow> get_expenses_by_oc(std::int64_t oc_id);
void update_expense_status(std::int64_t expense_id, const std::string& new_status,
                           double approved_amount = 0);
void delete_expense(std::int64_t expense_id);
void update_expense(std::int64_t expense_id, double amount, const std::string& category,
                    const std::string& description);

}  // namespace database
