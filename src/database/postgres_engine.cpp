// The server engine over libpq: one connection per process, a statement that sends its bound
// values apart from the SQL text, transactions that never outlive an operation.
#include "postgres_engine.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "database.h"

namespace database::postgres {
namespace {

// Type identifiers of the values we send (PostgreSQL's catalog numbers, fixed since forever).
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kByteaOid = 17;
constexpr Oid kUnknownOid = 0;  // left to the server to infer

constexpr const char* kUniqueViolation = "23505";

// StorageError's code for failures reported by the server; the file engine uses SQLite's codes.
constexpr int kServerErrorCode = 0;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string value_or(const char* text, const std::string& fallback) {
    return text != nullptr && *text != '\0' ? std::string(text) : fallback;
}

// Where a connection goes, for messages: host (or socket folder) and port, and the database.
std::string describe_connection(const PGconn* conn) {
    std::string host = value_or(PQhost(conn), "localhost");
    const std::string port = value_or(PQport(conn), "");
    if (!port.empty()) {
        host += ":" + port;
    }
    return "servidor " + host + ", base de datos " + value_or(PQdb(conn), "?");
}

std::string trim_message(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

[[noreturn]] void throw_server_error(const PGconn* conn, const std::string& reason) {
    throw StorageError(describe_connection(conn) + ": " + trim_message(reason), kServerErrorCode);
}

// The process's one connection. Every session holds `mutex` for its whole length, so the
// connection serves one operation at a time.
struct ProcessConnection {
    std::mutex mutex;
    PGconn* conn = nullptr;
    std::string conninfo;

    ~ProcessConnection() { drop(); }

    void drop() {
        PQfinish(conn);
        conn = nullptr;
    }

    void connect() {
        drop();
        conn = PQconnectdb(conninfo.c_str());
        if (conn == nullptr) {
            throw StorageError("no hay memoria para conectar con el servidor", kServerErrorCode);
        }
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string where = describe_connection(conn);
            const std::string reason = trim_message(PQerrorMessage(conn));
            drop();
            throw StorageError(where + ": " + reason, kServerErrorCode);
        }
        // Amounts travel as text: with extra digits the server writes each double in its
        // shortest exact form, so it reads back bit for bit. A lock held by another desk is
        // waited for as long as the file waits for its lock.
        const Result setup(PQexec(conn, "SET extra_float_digits = 3; SET lock_timeout = '5s'"));
        if (PQsetClientEncoding(conn, "UTF8") != 0 || PQresultStatus(setup.get()) != PGRES_COMMAND_OK) {
            const std::string where = describe_connection(conn);
            const std::string reason = trim_message(PQerrorMessage(conn));
            drop();
            throw StorageError(where + ": " + reason, kServerErrorCode);
        }
    }

    // Before an operation: a connection the server closed since the last one (a restart, an
    // administrator ending it) shows as a closed socket; it is replaced once.
    void ensure(const std::string& wanted) {
        if (conn != nullptr && wanted != conninfo) {
            drop();
        }
        conninfo = wanted;
        if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
            // Reads whatever the server sent meanwhile without waiting: a notice of shutdown,
            // then the end of the stream, which marks the connection bad.
            PQconsumeInput(conn);
            PQconsumeInput(conn);
        }
        if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
            connect();
        } else if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
            // Nothing may carry over from an earlier operation.
            const Result rollback(PQexec(conn, "ROLLBACK"));
        }
    }
};

ProcessConnection& process_connection() {
    static ProcessConnection connection;
    return connection;
}

// `?` placeholders become `$1`, `$2`, ... ; quoted literals and identifiers are left alone.
std::string number_placeholders(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    char quote = 0;
    count = 0;
    for (const char c : sql) {
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += std::to_string(++count);
        } else {
            out += c;
        }
    }
    return out;
}

class ServerSession;

class ServerStatement final : public engine::StatementImpl {
public:
    ServerStatement(PGconn* conn, std::string sql, int parameters, std::int64_t& changes)
        : conn_(conn), sql_(std::move(sql)), changes_(changes) {
        const auto n = static_cast<std::size_t>(parameters);
        values_.resize(n);
        present_.resize(n, false);
        types_.resize(n, kUnknownOid);
        formats_.resize(n, 0);
    }

    void bind_int(int index, std::int64_t value) override { set(index, kInt8Oid, std::to_string(value), 0); }
    void bind_double(int index, double value) override {
        // The shortest text that reads back as the same double; the server's own words for the
        // values that are not numbers.
        std::string text;
        if (std::isnan(value)) {
            text = "NaN";
        } else if (std::isinf(value)) {
            text = value > 0 ? "Infinity" : "-Infinity";
        } else {
            char buffer[32];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
            text.assign(buffer, end);
        }
        set(index, kFloat8Oid, std::move(text), 0);
    }
    void bind_text(int index, std::string_view text) override {
        // Text values travel NUL-terminated, and the server's text type cannot hold a NUL: refuse
        // it rather than store the text cut short.
        if (text.find('\0') != std::string_view::npos) {
            throw_server_error(conn_, "invalid byte sequence for encoding \"UTF8\": 0x00");
        }
        set(index, kTextOid, std::string(text), 0);
    }
    void bind_blob(int index, std::span<const unsigned char> bytes) override {
        set(index, kByteaOid, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), 1);
    }
    void bind_null(int index) override {
        check_index(index);
        // A NULL carries no type: the server takes the column's or the expression's.
        present_[static_cast<std::size_t>(index - 1)] = false;
        types_[static_cast<std::size_t>(index - 1)] = kUnknownOid;
    }

    bool step(bool allow_duplicate) override {
        if (!executed_) {
            execute(allow_duplicate);
        } else {
            ++row_;
        }
        return result_ && row_ < PQntuples(result_.get());
    }
    bool was_duplicate() const override { return duplicate_; }
    void reset() override {
        result_.reset();
        executed_ = false;
        duplicate_ = false;
        row_ = 0;
    }

    bool column_is_null(int index) const override { return PQgetisnull(result_.get(), row_, index) != 0; }
    std::int64_t column_int(int index) const override {
        const std::string_view text = value(index);
        std::int64_t number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        return number;
    }
    double column_double(int index) const override {
        const std::string_view text = value(index);
        if (text == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == "Infinity" || text == "-Infinity") {
            return text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
        }
        double number = 0;
        std::from_chars(text.data(), text.data() + text.size(), number);
        return number;
    }
    std::string column_text(int index) const override { return std::string(value(index)); }
    std::vector<unsigned char> column_blob(int index) const override {
        std::size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row_, index)), &size);
        if (bytes == nullptr) {
            throw StorageError("no hay memoria para leer la imagen", kServerErrorCode);
        }
        std::vector<unsigned char> out(bytes, bytes + size);
        PQfreemem(bytes);
        return out;
    }

private:
    void check_index(int index) const {
        if (index < 1 || static_cast<std::size_t>(index) > values_.size()) {
            throw StorageError("column index out of range", kServerErrorCode);
        }
    }
    void set(int index, Oid type, std::string text, int format) {
        check_index(index);
        const auto i = static_cast<std::size_t>(index - 1);
        values_[i] = std::move(text);
        present_[i] = true;
        types_[i] = type;
        formats_[i] = format;
    }

    std::string_view value(int index) const {
        return {PQgetvalue(result_.get(), row_, index),
                static_cast<std::size_t>(PQgetlength(result_.get(), row_, index))};
    }

    void execute(bool allow_duplicate) {
        const std::size_t n = values_.size();
        std::vector<const char*> pointers(n, nullptr);
        std::vector<int> lengths(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (present_[i]) {
                pointers[i] = values_[i].c_str();
                lengths[i] = static_cast<int>(values_[i].size());
            }
        }
        result_.reset(PQexecParams(conn_, sql_.c_str(), static_cast<int>(n), types_.data(), pointers.data(),
                                   lengths.data(), formats_.data(), 0));
        executed_ = true;
        row_ = 0;
        const ExecStatusType status = result_ ? PQresultStatus(result_.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
            const char* tuples = PQcmdTuples(result_.get());
            changes_ = *tuples != '\0' ? std::stoll(tuples) : 0;
            return;
        }
        const char* state = result_ ? PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (allow_duplicate && state != nullptr && std::strcmp(state, kUniqueViolation) == 0) {
            duplicate_ = true;
            changes_ = 0;
            result_.reset();
            return;
        }
        const std::string reason = result_ ? PQresultErrorMessage(result_.get()) : PQerrorMessage(conn_);
        result_.reset();
        throw_server_error(conn_, reason);
    }

    PGconn* conn_;
    std::string sql_;
    std::int64_t& changes_;
    std::vector<std::string> values_;
    std::vector<bool> present_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    Result result_;
    bool executed_ = false;
    bool duplicate_ = false;
    int row_ = 0;
};

class ServerSession final : public engine::SessionImpl {
public:
    explicit ServerSession(const std::string& conninfo)
        : connection_(process_connection()), lock_(connection_.mutex) {
        connection_.ensure(conninfo);
        conn_ = connection_.conn;
    }
    ~ServerSession() override {
        // No transaction outlives an operation, whatever happened inside it.
        if (connection_.conn != nullptr && PQtransactionStatus(connection_.conn) != PQTRANS_IDLE) {
            const Result rollback(PQexec(connection_.conn, "ROLLBACK"));
        }
    }
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    engine::Kind kind() const override { return engine::Kind::server; }

    std::unique_ptr<engine::StatementImpl> prepare(std::string_view sql) override {
        int count = 0;
        std::string numbered = number_placeholders(sql, count);
        return std::make_unique<ServerStatement>(conn_, std::move(numbered), count, changes_);
    }

    void exec(std::string_view sql) override { run(std::string(sql)); }

    void begin() override { run("BEGIN"); }
    void commit() override {
        // COMMIT of a transaction the server already aborted answers ROLLBACK, not an error.
        const Result result = run("COMMIT");
        if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0) {
            throw_server_error(conn_, "la transacción fue anulada por el servidor");
        }
    }
    void rollback() noexcept override { const Result result(PQexec(conn_, "ROLLBACK")); }

    std::int64_t changes() override { return changes_; }
    std::int64_t last_insert_id() override {
        const Result result = run("SELECT lastval()");
        return std::stoll(PQgetvalue(result.get(), 0, 0));
    }
    void lay_out_schema() override { postgres::lay_out_schema(*this); }
    // The order row stays as it was read until the transaction ends: closing it waits.
    std::string_view lock_rows_clause() const override { return " FOR SHARE"; }

private:
    Result run(const std::string& sql) {
        Result result(PQexec(conn_, sql.c_str()));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw_server_error(conn_, result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
        }
        return result;
    }

    ProcessConnection& connection_;
    std::unique_lock<std::mutex> lock_;
    PGconn* conn_ = nullptr;
    std::int64_t changes_ = 0;
};

}  // namespace

std::unique_ptr<engine::SessionImpl> open(const std::string& conninfo) {
    return std::make_unique<ServerSession>(conninfo);
}

void disconnect() {
    auto& connection = process_connection();
    std::lock_guard lock(connection.mutex);
    connection.drop();
}

std::string describe(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    PQfreemem(error);
    std::string host, port, dbname, service;
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        const std::string keyword = o->keyword;
        const std::string value = o->val != nullptr ? o->val : "";
        if (keyword == "host" || (keyword == "hostaddr" && host.empty())) {
            host = value;
        } else if (keyword == "port") {
            port = value;
        } else if (keyword == "dbname") {
            dbname = value;
        } else if (keyword == "service") {
            service = value;
        }
    }
    PQconninfoFree(options);
    if (host.empty() && !service.empty()) {
        return "servidor del servicio " + service;
    }
    std::string text = "servidor " + (host.empty() ? std::string("localhost") : host);
    if (!port.empty()) {
        text += ":" + port;
    }
    if (!dbname.empty()) {
        text += ", base de datos " + dbname;
    }
    return text;
}

}  // namespace database::postgres
