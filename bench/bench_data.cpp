/*
 * Builds and caches the SQLite data set the benchmarks read, and gives them helpers that look up
 * sample ids in it and run bare reference reads. ensure_dataset calls generate on a temporary file
 * when the cached one is missing. generate has database::init_db lay out the schema, then fills
 * users, purchase_orders, expenses and user_assignments in one transaction, drawing every value
 * from a single seeded Rng. The contents therefore follow from the seed and the exact order of rng
 * calls: adding, removing or reordering one draw changes every later value. Sqlite and Insert own
 * a connection and a prepared statement and turn SQLite errors into std::runtime_error.
 */
#include "bench_data.h"

#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "database.h"

namespace velmora_bench {
namespace {

// splitmix64: tiny, fast and the same on every platform and standard library, so the data
// set is identical wherever it is generated.
class Rng {
public:
    // The seed is only the starting state; two generators built with the same seed produce the
    // same sequence.
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed step and scrambles it. Each of unit, between, chance
    // and pick consumes exactly one next(), so a new draw anywhere shifts all later values in the
    // file.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        // hi must be at least lo. The result is the offset of next() modulo the range size; for
        // example between(-150, 150) takes next() % 301, giving 0..300, then adds -150.
        return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    // A p of 0 is never true, because unit() is never below 0.
    bool chance(double p) { return unit() < p; }
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        // N - 1 is the last valid index, so the pick stays inside the array.
        return items[static_cast<std::size_t>(between(0, N - 1))];
    }

private:
    std::uint64_t state_;
};

// Changing the seed changes every generated value; the cached file is keyed only by kDataVersion,
// not by the seed.
constexpr std::uint64_t kSeed = 20240611;
// 2019-01-02 00:00:00 UTC; six years of activity follow.
constexpr std::int64_t kStartEpoch = 1546387200;
// Six years of 365 days with leap days ignored: 6 × 365 × 86,400 = 189,216,000 seconds.
constexpr std::int64_t kSpanSeconds = 6LL * 365 * 24 * 3600;
// Loop indexes below this value in generate (the first administrator plus supervisor_1 to
// supervisor_3) get the admin role. The assignment loop starts at user id kAdmins + 1.
constexpr int kAdmins = 4;
// Long-running orders (fuel, maintenance contracts) that collect far more expenses than most.
constexpr int kBigOrders = 10;

// Opens read-write without SQLITE_OPEN_CREATE, so the file must already exist; generate makes sure
// of this by running init_db first.
struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const std::filesystem::path& file) {
        // SQLite can hand back a handle even when the open fails, so its message is read before
        // the handle is closed.
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error("cannot open " + file.string() + ": " + message);
        }
    }
    // Every Insert in generate lives in an inner scope, so its statement is finalized before the
    // connection closes.
    ~Sqlite() { sqlite3_close_v2(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // The expected code lets sqlite3_step be checked against SQLITE_DONE instead of SQLITE_OK.
    void check(int rc, int expected = SQLITE_OK) const {
        if (rc != expected) {
            throw std::runtime_error(sqlite3_errmsg(db));
        }
    }
    // Used for BEGIN, COMMIT and the one UPDATE; any result rows are ignored.
    void exec(const char* sql) const { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }
};

// One prepared statement reused for every row of a table: bind each placeholder, then run. It
// keeps a reference to its Sqlite and must not outlive it.
class Insert {
public:
    Insert(const Sqlite& db, const char* sql) : db_(db) {
        db_.check(sqlite3_prepare_v2(db.db, sql, -1, &stmt_, nullptr));
    }
    ~Insert() { sqlite3_finalize(stmt_); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // Placeholder indexes are 1-based. Each binder returns *this, so a whole row can be bound in
    // one chain.
    Insert& integer(int i, std::int64_t v) {
        db_.check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Insert& real(int i, double v) {
        db_.check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    Insert& text(int i, std::string_view v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as the concatenated
        // descriptions can be bound.
        db_.check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
        return *this;
    }
    Insert& null(int i) {
        db_.check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    void run() {
        // Reset readies the statement for the next row, but bindings survive a reset. Each loop in
        // generate therefore rebinds every column per row; a column left unbound would silently
        // repeat the previous row's value.
        db_.check(sqlite3_step(stmt_), SQLITE_DONE);
        db_.check(sqlite3_reset(stmt_));
    }

private:
    const Sqlite& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::string base64(const unsigned char* bytes, std::size_t n) {
    // Four characters for each started group of three bytes: a 16-byte salt gives 4 × 6 = 24
    // characters, and a 32-byte key gives 4 × 11 = 44.
    std::string out(4 * ((n + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The stored hash form, with a salt drawn from the generator so the file is reproducible.
std::string password_hash(Rng& rng, const std::string& password, int iterations) {
    // Each salt byte is the low byte of one rng.next(), so a salt costs 16 draws and is the same
    // for a given seed.
    std::array<unsigned char, 16> salt{};
    for (auto& b : salt) {
        b = static_cast<unsigned char>(rng.next());
    }
    std::array<unsigned char, 32> key{};
    // Derives a 32-byte key with PBKDF2-HMAC-SHA256; OpenSSL returns 1 on success.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    // The stored form is tag$iterations$salt$key; for the administrator it is
    // "pbkdf2_sha256$1000000$" followed by 24 base64 characters, "$", and 44 more.
    return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + base64(salt.data(), salt.size()) + "$" +
           base64(key.data(), key.size());
}

// Formats an epoch as UTC "YYYY-MM-DD HH:MM:SS" and appends ".ffffff" only when micros is
// positive; for example, micros 42 adds ".000042". That is 19 + 7 characters plus the terminator,
// within the 40-byte buffer.
std::string timestamp(std::int64_t epoch, int micros) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[40];
    std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    if (micros > 0) {
        std::snprintf(buffer + n, sizeof buffer - n, ".%06d", micros);
    }
    return buffer;
}

// Writes the four tables in a fixed order, users, orders, expenses and assignments, each drawing
// from the same generator in turn; moving a section reshuffles every value after it.
void generate(const std::filesystem::path& file) {
    // init_db lays out the current schema with its indexes; no first administrator is wanted
    // from the environment, the generator writes its own accounts.
    unsetenv(database::kAdminPasswordVariable);
    // The path must be set before init_db so that the schema is created in this file and not in
    // the program's usual database.
    database::set_db_path(file);
    database::init_db();

    Rng rng(kSeed);
    Sqlite db(file);
    // A single transaction for the whole file; with autocommit, each of the roughly 200,000
    // inserts would commit separately. If anything throws before COMMIT, nothing is committed.
    db.exec("BEGIN");

    {
        Insert user(db, "INSERT INTO users (username, password, role) VALUES (?, ?, ?)");
        // Only this account and the inactive one are hashed at 1,000,000 iterations, matching the
        // count the verify_login figures compare against.
        user.text(1, kAdminName)
            .text(2, password_hash(rng, kAdminPassword, 1'000'000))
            .text(3, "admin")
            .run();
        // With the administrator, this loop makes kAccounts accounts. i = 1..3 gives
        // supervisor_1..3, i = 4 gives usuario_001, and i = 99 gives usuario_096.
        for (int i = 1; i < kAccounts; ++i) {
            char name[32];
            if (i < kAdmins) {
                std::snprintf(name, sizeof name, "supervisor_%d", i);
            } else {
                std::snprintf(name, sizeof name, "usuario_%03d", i - kAdmins + 1);
            }
            user.text(1, name)
                .text(2, password_hash(rng, std::string("pw-") + name, 1000))
                .text(3, i < kAdmins ? "admin" : "user")
                .run();
        }
        user.text(1, kInactiveName)
            .text(2, password_hash(rng, kInactivePassword, 1'000'000))
            .text(3, "user")
            .run();
        // The INSERT does not set active, so the inactive account is cleared afterwards. The name
        // is a constant without quotes, so splicing it into the SQL text is sound.
        db.exec(
            (std::string("UPDATE users SET active = 0 WHERE username = '") + kInactiveName + "'").c_str());
    }

    static constexpr std::array<const char*, 10> kWork = {
        "Mantención",     "Proyecto", "Instalación",  "Reparación", "Auditoría",
        "Visita técnica", "Montaje",  "Capacitación", "Inspección", "Soporte en terreno"};
    static constexpr std::array<const char*, 12> kPlaces = {
        "planta Norte",       "bodega central", "sucursal Temuco", "faena Los Andes", "oficina Santiago",
        "puerto San Antonio", "mina El Salto",  "centro Rancagua", "sede Concepción", "línea 3",
        "subestación Maipo",  "terminal Arica"};
    {
        Insert order(db,
                     "INSERT INTO purchase_orders (code, description, budget, created_at, status) "
                     "VALUES (?, ?, ?, ?, ?)");
        for (int k = 0; k < kOrders; ++k) {
            // Order k is placed at k/kOrders of the span and moved back by up to 20 days. For
            // example, k = 5000 lands 94,608,000 s after the start minus 0..1,728,000 s, and k = 0
            // can precede kStartEpoch. kSpanSeconds × k stays below 2 × 10^12 and fits in int64.
            const std::int64_t created =
                kStartEpoch + kSpanSeconds * k / kOrders - rng.between(0, 86400 * 20);
            char code[32];
            // The year is the first four characters of the creation timestamp, and the sequence is
            // 1-based with five digits; k = 41 gives "OC-YYYY-00042".
            std::snprintf(code, sizeof code, "OC-%s-%05d", timestamp(created, 0).substr(0, 4).c_str(), k + 1);
            order.text(1, code);
            if (k < kBigOrders) {
                order.text(2, std::string("Contrato marco ") + rng.pick(kPlaces));
            } else if (rng.chance(0.04)) {
                order.text(2, "");
            } else if (rng.chance(0.01)) {
                order.null(2);  // left by an earlier version
            } else {
                order.text(2, std::string(rng.pick(kWork)) + " " + rng.pick(kPlaces));
            }
            const double budget =
                k < kBigOrders ? 250'000'000.0 : 50'000.0 * static_cast<double>(rng.between(10, 2000));
            order.real(3, budget);
            order.text(4, timestamp(created, 0));
            // Older orders are mostly settled and closed.
            const bool closed = k >= kBigOrders && k < kOrders * 7 / 10 && rng.chance(0.75);
            order.text(5, closed ? database::kOrderClosed : database::kOrderOpen);
            order.run();
        }
    }

    static constexpr std::array<const char*, 6> kCategories = {"Combustible", "Comida",     "Peaje",
                                                               "Alojamiento", "Materiales", "Otros"};
    static constexpr std::array<const char*, 6> kNotes = {"Carga de combustible camioneta",
                                                          "Almuerzo equipo de trabajo",
                                                          "Peaje Ruta 5 Sur",
                                                          "Hotel dos noches",
                                                          "Materiales eléctricos varios",
                                                          "Estacionamiento"};
    {
        Insert expense(
            db,
            "INSERT INTO expenses (purchase_order_id, amount, category, description, receipt_path, "
            "status, date, approved_amount) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // Time only moves forward. Each expense advances by 0..1892 s (2 × 189,216,000 / 200,000,
        // truncated), about 946 s on average, so the 200,000 expenses end close to one span after
        // the start.
        std::int64_t when = kStartEpoch;
        for (int i = 0; i < kExpenses; ++i) {
            when += rng.between(0, 2 * kSpanSeconds / kExpenses);
            // Expenses go mostly to orders opened around the same time, a few to the long
            // contracts and a few to any order at all.
            std::int64_t po;
            // About 2 % go to the big contracts, 3 % of the rest to any order, and the others near
            // order i × kOrders / kExpenses. For example, i = 100,000 centres on order 5000, ±150,
            // and the result is clamped to 1..kOrders.
            if (rng.chance(0.02)) {
                po = rng.between(1, kBigOrders);
            } else if (rng.chance(0.03)) {
                po = rng.between(1, kOrders);
            } else {
                po = std::clamp<std::int64_t>(std::int64_t{i} * kOrders / kExpenses + rng.between(-150, 150),
                                              1, kOrders);
            }
            // One index c chooses both the category and its matching note.
            const std::size_t c = static_cast<std::size_t>(rng.between(0, kCategories.size() - 1));
            // Log-uniform amounts between $2,000 and $400,000; most in whole units.
            double amount = std::round(2000.0 * std::exp(rng.unit() * std::log(200.0)));
            if (rng.chance(0.1)) {
                amount += static_cast<double>(rng.between(1, 99)) / 100.0;
            }
            // One draw r splits the statuses: below 0.55 approved in full, 0.55–0.65 partial,
            // 0.65–0.77 rejected, and the rest pending. approved_amount stays 0 for rejected and
            // pending.
            const double r = rng.unit();
            const char* status;
            double approved = 0;
            if (r < 0.55) {
                status = database::kExpenseApproved;
                approved = amount;
            } else if (r < 0.65) {
                status = database::kExpensePartial;
                // Partial approvals keep 30–90 % of the amount, rounded; for example, 10,000 × 0.6
                // = 6,000.
                approved = std::round(amount * (0.3 + 0.6 * rng.unit()));
            } else if (r < 0.77) {
                status = database::kExpenseRejected;
            } else {
                status = database::kExpensePending;
            }
            expense.integer(1, po).real(2, amount).text(3, kCategories[c]);
            // Descriptions are NULL 8 %, empty 5 %, the bare note 37 %, and the note plus a place
            // 50 %.
            const double d = rng.unit();
            if (d < 0.08) {
                expense.null(4);
            } else if (d < 0.13) {
                expense.text(4, "");
            } else if (d < 0.5) {
                expense.text(4, kNotes[c]);
            } else {
                expense.text(4, std::string(kNotes[c]) + " - " + rng.pick(kPlaces));
            }
            // The receipt path is set 45 %, empty 5 % and NULL 50 %; the file name is built from
            // the expense's epoch second.
            const double p = rng.unit();
            if (p < 0.45) {
                expense.text(5, "receipts/receipt_" + std::to_string(when) + ".jpg");
            } else if (p < 0.5) {
                expense.text(5, "");
            } else {
                expense.null(5);
            }
            expense.text(6, status);
            // Older versions stored whole seconds; newer ones keep microseconds.
            const int micros = rng.chance(0.1) ? 0 : static_cast<int>(rng.between(1, 999'999));
            expense.text(7, timestamp(when, micros));
            expense.real(8, approved);
            expense.run();
        }
    }

    {
        Insert assign(db, "INSERT INTO user_assignments (user_id, purchase_order_id) VALUES (?, ?)");
        // User ids kAdmins + 1 through kAccounts are used directly, not looked up by name.
        for (int u = kAdmins + 1; u <= kAccounts; ++u) {
            // A few dozen orders each, clustered around the stretch of time the person worked in.
            const std::int64_t count = rng.between(24, 60);
            const std::int64_t centre = rng.between(1, kOrders);
            std::set<std::int64_t> chosen;
            // Draws until count distinct orders are chosen. Even clamped at either end, the ±400
            // window still covers at least 401 distinct ids, so a count of at most 60 is always
            // reached.
            while (static_cast<std::int64_t>(chosen.size()) < count) {
                chosen.insert(std::clamp<std::int64_t>(centre + rng.between(-400, 400), 1, kOrders));
            }
            // A std::set yields the chosen orders in ascending id order and without duplicates.
            for (const std::int64_t po : chosen) {
                assign.integer(1, u).integer(2, po).run();
            }
        }
    }

    db.exec("COMMIT");
}

// Returns the first column of the first row, or 0 when there is no row. A zero parameter leaves ?1
// unbound, which SQLite reads as NULL, so the counts then come out 0.
std::int64_t scalar(const Sqlite& db, const char* sql, std::int64_t parameter = 0) {
    sqlite3_stmt* stmt = nullptr;
    db.check(sqlite3_prepare_v2(db.db, sql, -1, &stmt, nullptr));
    if (parameter != 0) {
        sqlite3_bind_int64(stmt, 1, parameter);
    }
    std::int64_t value = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return value;
}

// Reads the Linux /proc/self/exe link and falls back to the current directory when it cannot be
// read.
std::filesystem::path program_dir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

std::filesystem::path dataset_path() {
    // An empty VELMORA_BENCH_DIR is treated like an unset one.
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    const std::filesystem::path base =
        dir != nullptr && *dir != '\0' ? std::filesystem::path(dir) : program_dir();
    return base / (std::string("bench-data-") + kDataVersion + ".db");
}

std::filesystem::path ensure_dataset() {
    const auto file = dataset_path();
    if (std::filesystem::exists(file)) {
        return file;
    }
    // Built under a temporary name and renamed at the end, so an interrupted run never leaves a
    // half-made file that looks cached.
    auto partial = file;
    partial += ".partial";
    // Removes a leftover partial file from an interrupted run, so that generation starts on a
    // fresh file.
    std::filesystem::remove(partial);
    const auto start = std::chrono::steady_clock::now();
    generate(partial);
    std::filesystem::rename(partial, file);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::cerr << "data set " << file << " generated in " << took.count() << " s\n";
    // After a new file is made, every other bench-data-* entry in the same directory, including
    // older versions, is deleted.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("bench-data-") && entry.path() != file) {
            std::filesystem::remove(entry.path());
        }
    }
    return file;
}

DatasetFacts read_facts(const std::filesystem::path& file) {
    Sqlite db(file);
    DatasetFacts facts;
    // Stays 0 when the account is missing; the check further down turns that into an error.
    facts.admin_id = scalar(db, "SELECT id FROM users WHERE username = 'admin'");
    sqlite3_stmt* stmt = nullptr;
    db.check(sqlite3_prepare_v2(db.db, "SELECT id FROM users WHERE username = ?", -1, &stmt, nullptr));
    // SQLITE_STATIC is enough here because kSampleUser is a constant that lives for the whole
    // program.
    sqlite3_bind_text(stmt, 1, kSampleUser, -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        facts.user_id = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    facts.user_orders = scalar(db, "SELECT count(*) FROM user_assignments WHERE user_id = ?", facts.user_id);
    // Counts expenses on orders assigned to the sample user. generate adds each (user, order) pair
    // once, so no expense is counted twice.
    facts.user_expenses = scalar(db,
                                 "SELECT count(*) FROM expenses e JOIN user_assignments ua "
                                 "ON ua.purchase_order_id = e.purchase_order_id AND ua.user_id = ?",
                                 facts.user_id);
    // Ties on the expense count go to the lowest order id, because of the secondary sort on column
    // 1.
    facts.busiest_order =
        scalar(db, "SELECT purchase_order_id FROM expenses GROUP BY 1 ORDER BY count(*) DESC, 1 LIMIT 1");
    facts.busiest_order_expenses =
        scalar(db, "SELECT count(*) FROM expenses WHERE purchase_order_id = ?", facts.busiest_order);
    // Any zero here means a sample row is missing; the run cannot bind meaningful ids, so it
    // stops.
    if (facts.admin_id == 0 || facts.user_id == 0 || facts.busiest_order == 0) {
        throw std::runtime_error("the data set lacks its sample accounts or orders: " + file.string());
    }
    return facts;
}

double bare_read(const std::filesystem::path& file, const char* sql, const char* types,
                 std::int64_t parameter) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.string());
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    // As in scalar, a zero parameter leaves ?1 unbound.
    if (parameter != 0) {
        sqlite3_bind_int64(stmt, 1, parameter);
    }
    double sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        int column = 0;
        // Columns are read in the order of the characters in types; the column index advances with
        // each character.
        for (const char* t = types; *t != '\0'; ++t, ++column) {
            switch (*t) {
                case 'i':
                    sum += static_cast<double>(sqlite3_column_int64(stmt, column));
                    break;
                case 'd':
                    sum += sqlite3_column_double(stmt, column);
                    break;
                default: {
                    const unsigned char* text = sqlite3_column_text(stmt, column);
                    // Text adds its byte length plus its first byte, so the content is actually
                    // read; "Peaje" adds 5 + 80 = 85. NULL adds 0.
                    sum += sqlite3_column_bytes(stmt, column) + (text != nullptr ? text[0] : 0);
                }
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

void copy_dataset(const std::filesystem::path& target) {
    // Generates the data set first if needed, and replaces any existing target file.
    std::filesystem::copy_file(ensure_dataset(), target, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace velmora_bench
