// The file engine over the SQLite C API: a connection that closes itself, a statement that
// finalizes itself, transactions that take the write lock up front.
#include "sqlite_engine.h"

#include <chrono>
#include <string>
#include <utility>

#include "database.h"

namespace database::sqlite {

void throw_error(sqlite3* db, int code, std::string_view context) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (!context.empty()) {
        message = std::string(context) + ": " + message;
    }
    throw StorageError(message, code);
}

namespace {

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK) {
        throw_error(db, rc);
    }
}

class FileStatement final : public engine::StatementImpl {
public:
    FileStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~FileStatement() override { sqlite3_finalize(stmt_); }
    FileStatement(const FileStatement&) = delete;
    FileStatement& operator=(const FileStatement&) = delete;

    void bind_int(int index, std::int64_t value) override {
        check(db_, sqlite3_bind_int64(stmt_, index, value));
    }
    void bind_double(int index, double value) override {
        check(db_, sqlite3_bind_double(stmt_, index, value));
    }
    void bind_text(int index, std::string_view text) override {
        // Bound with its length, so a text holding a NUL character is stored whole.
        check(db_,
              sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bind_blob(int index, std::span<const unsigned char> bytes) override {
        check(db_, sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    void bind_null(int index) override { check(db_, sqlite3_bind_null(stmt_, index)); }

    bool step(bool allow_duplicate) override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        if (allow_duplicate && (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)) {
            duplicate_ = true;
            return false;
        }
        throw_error(db_, rc);
    }
    bool was_duplicate() const override { return duplicate_; }
    void reset() override {
        sqlite3_reset(stmt_);
        duplicate_ = false;
    }

    bool column_is_null(int index) const override { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
    std::int64_t column_int(int index) const override { return sqlite3_column_int64(stmt_, index); }
    double column_double(int index) const override { return sqlite3_column_double(stmt_, index); }
    std::string column_text(int index) const override {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        if (text == nullptr) {
            return {};
        }
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    }
    std::vector<unsigned char> column_blob(int index) const override {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index));
        if (data == nullptr) {
            return {};
        }
        return std::vector<unsigned char>(data, data + size);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    bool duplicate_ = false;
};

class FileSession final : public engine::SessionImpl {
public:
    explicit FileSession(const std::filesystem::path& file) {
        const std::string path = file.string();
        const int rc =
            sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            // The handle exists even on failure and carries the reason; it must still be closed.
            std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageError(message, rc);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_handler(db_, &FileSession::wait_for_lock, this);
        // The declared foreign keys document the links; enforcing them would change what the
        // program accepts (assignments are stored without checking either side).
        sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 0, nullptr);
    }
    ~FileSession() override { sqlite3_close_v2(db_); }
    FileSession(const FileSession&) = delete;
    FileSession& operator=(const FileSession&) = delete;

    engine::Kind kind() const override { return engine::Kind::file; }

    std::unique_ptr<engine::StatementImpl> prepare(std::string_view sql) override {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw_error(db_, rc);
        }
        return std::make_unique<FileStatement>(db_, stmt);
    }

    void exec(std::string_view sql) override {
        const std::string text(sql);
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error != nullptr ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            throw StorageError(message, rc);
        }
    }

    // BEGIN IMMEDIATE takes the write lock up front, so a concurrent writer waits in the busy
    // handler instead of failing on a lock upgrade in the middle of the work.
    void begin() override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() noexcept override {
        // Errors here are deliberately ignored: the transaction is being abandoned because
        // something already failed, and that failure is the one worth reporting.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::int64_t changes() override { return sqlite3_changes64(db_); }
    std::int64_t last_insert_id() override { return sqlite3_last_insert_rowid(db_); }
    void lay_out_schema() override { sqlite::lay_out_schema(*this, db_); }
    // The transaction already holds the file's write lock.
    std::string_view lock_rows_clause() const override { return {}; }

private:
    // Waits up to kBusyTimeoutMs for a lock, like sqlite3_busy_timeout, but retries every
    // millisecond. SQLite's own timeout backs off to 100 ms sleeps, and a connection polling that
    // rarely can lose every race to another process that saves in a loop, and fail after 5 s
    // although the lock was free many times in between.
    static int wait_for_lock(void* self, int attempt) {
        auto* session = static_cast<FileSession*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0) {
            session->busy_since_ = now;
        }
        if (now - session->busy_since_ >= std::chrono::milliseconds(kBusyTimeoutMs)) {
            return 0;
        }
        sqlite3_sleep(1);
        return 1;
    }

    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point busy_since_;
};

}  // namespace

std::unique_ptr<engine::SessionImpl> open(const std::filesystem::path& file) {
    return std::make_unique<FileSession>(file);
}

void copy_database(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct Handle {
        sqlite3* db = nullptr;
        ~Handle() { sqlite3_close_v2(db); }
    } source, target;
    int rc = sqlite3_open_v2(from.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        throw_error(source.db, rc, from.string());
    }
    sqlite3_busy_timeout(source.db, kBusyTimeoutMs);
    rc = sqlite3_open_v2(to.c_str(), &target.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        throw_error(target.db, rc, to.string());
    }
    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (backup == nullptr) {
        throw_error(target.db, sqlite3_errcode(target.db), from.string());
    }
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw_error(nullptr, rc, from.string());
    }
}

}  // namespace database::sqlite
