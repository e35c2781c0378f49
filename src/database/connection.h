// A thin RAII layer over the SQLite C API: a connection that closes itself, a statement that
// finalizes itself, and a transaction that rolls back unless committed.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace database::detail {

// SQLite's default busy timeout is 0; a second writer would fail at once instead of waiting.
inline constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void throw_error(sqlite3* db, int code, std::string_view context);

class Statement;

class Connection {
public:
    // Opens (creating if needed) the database file of db_path().
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs SQL without parameters (schema and transaction control only).
    void exec(const char* sql);
    Statement prepare(std::string_view sql);
    std::int64_t changes() const;

private:
    static int wait_for_lock(void* self, int attempt);

    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point busy_since_;
};

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind_null(int index);

    // Advances to the next row; false once the statement is done.
    bool step();
    // Runs a statement that returns no rows. Returns SQLite's result code when it is a
    // constraint violation, so callers can tell a duplicate from a real failure.
    int run_allowing_constraint();
    void run();

    std::int64_t column_int(int index) const;
    double column_double(int index) const;
    std::string column_text(int index) const;
    std::optional<std::string> column_optional_text(int index) const;
    std::optional<double> column_optional_double(int index) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE takes the write lock up front, so a concurrent writer waits in the busy
// handler instead of failing on a lock upgrade in the middle of the work.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace database::detail
