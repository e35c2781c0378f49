// The statement layer every storage operation is written over, once, whichever engine holds the
// data: the database file beside the executable (SQLite) or a team server (PostgreSQL).
//
//     engine::Session db;                       // the configured engine
//     engine::Transaction tx(db);               // writes that belong together
//     auto stmt = db.prepare("SELECT id FROM users WHERE username = ?");
//     stmt.bind(1, name);
//     while (stmt.step()) { use(stmt.column_int(0)); }
//     tx.commit();                              // rolled back if never reached
//
// SQL is written once in the dialect both engines accept, with `?` placeholders numbered from 1;
// every value is bound, never pasted into the text. What truly differs between the engines (table
// definitions and types, the upgrade of older files, lock waits, row locks, identifiers of new
// rows) lives behind this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace database::engine {

enum class Kind { file, server };

// What an engine implements for one prepared statement.
class StatementImpl {
public:
    virtual ~StatementImpl() = default;
    virtual void bind_int(int index, std::int64_t value) = 0;
    virtual void bind_double(int index, double value) = 0;
    virtual void bind_text(int index, std::string_view text) = 0;
    virtual void bind_blob(int index, std::span<const unsigned char> bytes) = 0;
    virtual void bind_null(int index) = 0;
    // Runs the statement on the first call; each call moves to the next row. False when done.
    // With allow_duplicate, a unique-key violation ends the statement and is reported through
    // was_duplicate() instead of an exception.
    virtual bool step(bool allow_duplicate) = 0;
    virtual bool was_duplicate() const = 0;
    // Back to before the first step, keeping the bound values, so it can run again.
    virtual void reset() = 0;

    virtual bool column_is_null(int index) const = 0;
    virtual std::int64_t column_int(int index) const = 0;
    virtual double column_double(int index) const = 0;
    virtual std::string column_text(int index) const = 0;
    virtual std::vector<unsigned char> column_blob(int index) const = 0;
};

// What an engine implements for one session (a connection for the length of an operation).
class SessionImpl {
public:
    virtual ~SessionImpl() = default;
    virtual Kind kind() const = 0;
    virtual std::unique_ptr<StatementImpl> prepare(std::string_view sql) = 0;
    // Fixed SQL without values: schema and transaction control only.
    virtual void exec(std::string_view sql) = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    // Abandons the open transaction; never throws (it runs while another failure unwinds).
    virtual void rollback() noexcept = 0;
    // Rows inserted, updated or deleted by the last statement that finished.
    virtual std::int64_t changes() = 0;
    // The id given to the row the last INSERT created.
    virtual std::int64_t last_insert_id() = 0;
    // Brings the schema to the current layout inside the open transaction: creates what is
    // missing and, on the file, upgrades older layouts. Changes nothing when current.
    virtual void lay_out_schema() = 0;
    // Appended to a SELECT that reads rows the transaction's later writes depend on, so that a
    // concurrent writer of those rows waits for the transaction (empty where the transaction
    // already holds the whole database).
    virtual std::string_view lock_rows_clause() const = 0;
};

class Statement {
public:
    explicit Statement(std::unique_ptr<StatementImpl> impl) : impl_(std::move(impl)) {}

    Statement& bind(int index, std::int64_t value) {
        impl_->bind_int(index, value);
        return *this;
    }
    Statement& bind(int index, double value) {
        impl_->bind_double(index, value);
        return *this;
    }
    Statement& bind(int index, std::string_view text) {
        impl_->bind_text(index, text);
        return *this;
    }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::optional<std::string>& text) {
        if (text) {
            impl_->bind_text(index, *text);
        } else {
            impl_->bind_null(index);
        }
        return *this;
    }
    Statement& bind(int index, std::span<const unsigned char> bytes) {
        impl_->bind_blob(index, bytes);
        return *this;
    }
    Statement& bind_null(int index) {
        impl_->bind_null(index);
        return *this;
    }

    // Advances to the next row; false once the statement is done.
    bool step() { return impl_->step(false); }
    // Runs a statement that returns no rows.
    void run() {
        while (impl_->step(false)) {
        }
    }
    // Runs a write that a unique key may refuse: false when it was refused as a duplicate (and
    // changed nothing), true when it ran.
    bool run_unless_duplicate() {
        while (impl_->step(true)) {
        }
        return !impl_->was_duplicate();
    }
    void reset() { impl_->reset(); }

    bool column_is_null(int index) const { return impl_->column_is_null(index); }
    std::int64_t column_int(int index) const { return impl_->column_int(index); }
    double column_double(int index) const { return impl_->column_double(index); }
    std::string column_text(int index) const { return impl_->column_text(index); }
    std::vector<unsigned char> column_blob(int index) const { return impl_->column_blob(index); }
    std::optional<std::string> column_optional_text(int index) const {
        if (column_is_null(index)) {
            return std::nullopt;
        }
        return column_text(index);
    }
    std::optional<double> column_optional_double(int index) const {
        if (column_is_null(index)) {
            return std::nullopt;
        }
        return column_double(index);
    }

private:
    std::unique_ptr<StatementImpl> impl_;
};

// One operation's access to the configured engine: a new connection to the file, or the
// process's connection to the server. It must not outlive the operation.
class Session {
public:
    Session();
    explicit Session(std::unique_ptr<SessionImpl> impl) : impl_(std::move(impl)) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Kind kind() const { return impl_->kind(); }
    Statement prepare(std::string_view sql) { return Statement(impl_->prepare(sql)); }
    void exec(std::string_view sql) { impl_->exec(sql); }
    std::int64_t changes() { return impl_->changes(); }
    std::int64_t last_insert_id() { return impl_->last_insert_id(); }
    void lay_out_schema() { impl_->lay_out_schema(); }
    std::string_view lock_rows_clause() const { return impl_->lock_rows_clause(); }
    SessionImpl& impl() { return *impl_; }

private:
    std::unique_ptr<SessionImpl> impl_;
};

// Rolls back unless committed. On the file it takes the write lock up front (a concurrent writer
// waits instead of failing halfway through); on the server it is an ordinary transaction.
class Transaction {
public:
    explicit Transaction(Session& session) : session_(session) { session_.impl().begin(); }
    ~Transaction() {
        if (!done_) {
            session_.impl().rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        session_.impl().commit();
        done_ = true;
    }

private:
    Session& session_;
    bool done_ = false;
};

// The text of a stored word as an SQL literal, for the few places SQL cannot take a bound value
// (column defaults in table definitions).
std::string literal(std::string_view text);

}  // namespace database::engine
