#include "connection.h"

#include <string>
#include <utility>

#include "database.h"

namespace database::detail {

void throw_error(sqlite3* db, int code, std::string_view context) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (!context.empty()) {
        message = std::string(context) + ": " + message;
    }
    throw StorageError(message, code);
}

Connection::Connection() {
    const std::string path = db_path().string();
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // The handle exists even on failure and carries the reason; it must still be closed.
        std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StorageError(message, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_handler(db_, &Connection::wait_for_lock, this);
    // The declared foreign keys document the links; enforcing them would change what the
    // program accepts (assignments are stored without checking either side).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
}

Connection::~Connection() {
    sqlite3_close_v2(db_);
}

// Waits up to kBusyTimeoutMs for a lock, like sqlite3_busy_timeout, but retries every
// millisecond. SQLite's own timeout backs off to 100 ms sleeps, and a connection polling that
// rarely can lose every race to another process that saves in a loop, and fail after 5 s although
// the lock was free many times in between.
int Connection::wait_for_lock(void* self, int attempt) {
    auto* connection = static_cast<Connection*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) {
        connection->busy_since_ = now;
    }
    if (now - connection->busy_since_ >= std::chrono::milliseconds(kBusyTimeoutMs)) {
        return 0;
    }
    sqlite3_sleep(1);
    return 1;
}

void Connection::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error != nullptr ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw StorageError(message, rc);
    }
}

Statement Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw_error(db_, rc, {});
    }
    return Statement(db_, stmt);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

namespace {
void check_bind(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) {
        throw_error(db, rc, {});
    }
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(db_, sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // Bound with its length, so a text holding a NUL character is stored whole.
    check_bind(db_,
               sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
    check_bind(db_, sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw_error(db_, rc, {});
}

int Statement::run_allowing_constraint() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE || (rc & 0xff) == SQLITE_CONSTRAINT) {
        return rc;
    }
    if (rc == SQLITE_ROW) {
        return SQLITE_DONE;
    }
    throw_error(db_, rc, {});
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

double Statement::column_double(int index) const {
    return sqlite3_column_double(stmt_, index);
}

std::string Statement::column_text(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (text == nullptr) {
        return {};
    }
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return column_text(index);
}

std::optional<double> Statement::column_optional_double(int index) const {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return column_double(index);
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    connection_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        // Errors here are deliberately ignored: the transaction is being abandoned because
        // something already failed, and that failure is the one worth reporting.
        sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    done_ = true;
}

}  // namespace database::detail
