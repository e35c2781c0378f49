// Storage: every account, order and expense, in the file beside the executable or, for a team
// working at several desks, in one database on a PostgreSQL server. Callers never know which.
//
// Every function does its work in one step (writes inside one transaction) and keeps nothing
// between calls: on the file it opens and closes its own connection; on a server it borrows the
// process's connection, and no transaction outlives the call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace database {

// Any failure other than the expected duplicate user name or order code: the file cannot be
// opened, created or written, a lock outlived the wait, the disk is full, it is not a database,
// the server cannot be reached or refuses. what() carries the engine's own message; on a server
// it names the server and the database, never a password. The code is SQLite's, or 0 for a
// server's failure.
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

// Where the database lives: "gastos.db" beside the running executable. Throws StorageError
// when the executable's own folder cannot be found: no other place is the right one.
std::filesystem::path db_path();

// Test-only: points storage at another file. Not for production code.
void set_db_path(const std::filesystem::path& path);

// The team server setting: a libpq connection string ("postgresql://host/velmora",
// "service=velmora", ...) in the environment variable, or else on a line `database = ...` of the
// settings file beside the executable. Unset or empty: the file. Passwords never go here; libpq's
// own means (~/.pgpass, a service file, PGPASSWORD) supply them.
inline constexpr const char* kDatabaseVariable = "VELMORA_DATABASE";
inline constexpr const char* kSettingsFileName = "velmora.conf";

// The setting in force, read once per process; empty for the file.
std::string database_setting();
// Test-only: uses this setting instead of the environment and the settings file ("" for the
// file), and ends any connection made under the previous one.
void set_database_setting(const std::string& setting);
bool uses_server();
// Where the data lives, for messages: the file's path, or the server and database.
std::string database_location();
// The server and database a connection string names, for messages; never its password.
std::string postgres_location(const std::string& conninfo);

void init_db();

// False when the store opens but takes no writes: a file the process may only read, or a
// folder where the file's journal cannot be created. Throws StorageError when it cannot open.
bool is_store_writable();

std::optional<UserRecord> verify_login(const std::string& username, const std::string& password);
bool create_user(const std::string& username, const std::string& password, const std::string& role);
std::vector<UserRecord> get_users();
void assign_oc(std::int64_t user_id, std::int64_t po_id);
// Number of accounts; lets the program say why nobody can sign in to a new file.
std::int64_t count_users();

// An account as the administration screens see it: whether it may still sign in.
struct AccountRecord {
    std::int64_t id = 0;
    std::string username;
    std::string role;
    bool active = true;
};

// Every account, active or not, in ascending order of id.
std::vector<AccountRecord> get_accounts();
// One account, or nothing when there is none with that id.
std::optional<AccountRecord> get_account(std::int64_t user_id);

enum class PasswordChange {
    changed,
    wrong_current,   // the current password given does not match
    empty_password,  // never stored, so no account is ever left without a password
    no_such_account,
};

// A person changing their own password: the current one must match. The new one is stored as
// a fresh hash (new salt, current work factor).
PasswordChange change_password(std::int64_t user_id, const std::string& current_password,
                               const std::string& new_password);
// An administrator setting another account's password, without knowing the old one.
PasswordChange reset_password(std::int64_t user_id, const std::string& new_password);

enum class AccountChange { changed, no_such_account, last_admin };

// Deactivating keeps everything the account recorded but refuses its sign-in and leaves it out
// of new assignments. The last active administrator cannot be deactivated.
AccountChange set_account_active(std::int64_t user_id, bool active);

bool create_purchase_order(const std::string& code, const std::string& description, double budget);
std::vector<OrderSummaryRow> get_purchase_orders_summary(std::optional<std::int64_t> user_id = {},
                                                         const std::string& role = kRoleUser);
void close_purchase_order(std::int64_t po_id);
// The stored status of one order, or nothing when the order does not exist.
std::optional<std::string> get_purchase_order_status(std::int64_t po_id);

// A receipt photograph taken for an expense that is not saved yet: the relative path the expense
// will name ("receipts/receipt_<seconds>.jpg") and the JPEG bytes.
struct CapturedReceipt {
    std::string path;
    std::vector<unsigned char> jpeg;
};

// Keeps a new photograph for the next expense. On the file it is written at once as
// <folder>/receipt_<seconds>.jpg under the working directory (with _<n> added when a photograph
// of the same second is there already). On a server it stays in memory until the expense is saved
// with it, so a photograph never saved leaves nothing behind.
CapturedReceipt keep_receipt(const std::string& folder, std::vector<unsigned char> jpeg);
// The bytes of the receipt an expense names; nothing when there is none. Something that exists
// under that path but is not a readable file gives no bytes.
std::optional<std::vector<unsigned char>> read_receipt(const std::string& receipt_path);

// `recorded_by`, `decided_by`, `edited_by`, `deleted_by`: the signed-in account that acts, kept
// with the expense and in its change log; none when the caller has no account to name.
//
// Records an expense unless its order is closed: the check and the insert are one step, so an
// order closed a moment earlier at another desk takes nothing. False when the order is closed.
bool add_expense(std::int64_t po_id, double amount, const std::string& category,
                 const std::string& description, const std::optional<std::string>& receipt_path,
                 std::optional<std::int64_t> recorded_by = {});
// The same with a photograph kept by keep_receipt; on a server its bytes are stored in the same
// transaction, under a path no other receipt uses (the one recorded with the expense).
bool add_expense(std::int64_t po_id, double amount, const std::string& category,
                 const std::string& description, const CapturedReceipt& receipt,
                 std::optional<std::int64_t> recorded_by = {});
std::vector<ExpenseHistoryRow> get_all_expenses(std::optional<std::int64_t> user_id = {},
                                                const std::string& role = kRoleUser);
std::vector<OrderExpenseRow> get_expenses_by_oc(std::int64_t oc_id);
// These three return false when the expense no longer exists (deleted meanwhile at another desk).
bool update_expense_status(std::int64_t expense_id, const std::string& new_status, double approved_amount = 0,
                           std::optional<std::int64_t> decided_by = {});
bool delete_expense(std::int64_t expense_id, std::optional<std::int64_t> deleted_by = {});
bool update_expense(std::int64_t expense_id, double amount, const std::string& category,
                    const std::string& description, std::optional<std::int64_t> edited_by = {});

// One change made to an expense after it was recorded. A decision fills the status and
// approved amount pairs; an edit the amount, category and description pairs; a deletion the
// "old" side of every pair, as the expense stood when it was removed.
struct ExpenseChange {
    std::int64_t id = 0;
    std::string action;  // kChangeDecision, kChangeEdit or kChangeDelete
    std::string changed_at;
    std::optional<std::string> changed_by;  // the account's name; none when not known
    std::optional<std::string> old_status, new_status;
    std::optional<double> old_approved_amount, new_approved_amount;
    std::optional<double> old_amount, new_amount;
    std::optional<std::string> old_category, new_category;
    std::optional<std::string> old_description, new_description;
};

inline constexpr const char* kChangeDecision = "decision";
inline constexpr const char* kChangeEdit = "edit";
inline constexpr const char* kChangeDelete = "delete";

// Who recorded and who last decided an expense, and its changes, newest first. Expenses from
// before accounts were recorded have no names; a deleted expense keeps its changes.
struct ExpenseAudit {
    std::optional<std::string> recorded_by;
    std::optional<std::string> decided_by;
    std::optional<std::string> decided_at;
    std::vector<ExpenseChange> changes;
};
ExpenseAudit get_expense_audit(std::int64_t expense_id);

// Moving a company from its file to a team server.
struct CopyReport {
    std::int64_t users = 0, orders = 0, assignments = 0, expenses = 0, receipts = 0;
    double total_amount = 0;                    // the sum of every expense's amount
    std::vector<std::string> missing_receipts;  // named by an expense, no file found
};
// Copies the file (any layout an earlier version wrote: it is upgraded in a temporary copy, the
// file itself is only read) and every receipt file its expenses name (relative to the working
// directory) into the server database `conninfo`, in one transaction and keeping every id. The
// server database must hold no records: otherwise, as on any failure, nothing is changed and
// StorageError says why.
CopyReport copy_to_server(const std::filesystem::path& file, const std::string& conninfo);

}  // namespace database
