// Moving a company from its file to a team server: one transaction on the server, so either
// everything arrives or nothing does; the file itself is only ever read.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "database.h"
#include "engine.h"
#include "postgres_engine.h"
#include "schema.h"
#include "sqlite_engine.h"

namespace database {
namespace {

// A temporary file removed when it goes out of scope.
class TemporaryFile {
public:
    TemporaryFile()
        : path_(std::filesystem::temp_directory_path() /
                ("velmora-copy-" + std::to_string(getpid()) + "-" + std::to_string(counter()++) + ".db")) {}
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        std::filesystem::remove(path_.string() + "-journal", ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

std::optional<std::vector<unsigned char>> read_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tables in the order they are copied, with the kind of each column: i(nteger), d(ouble),
// t(ext). Every value keeps its absence.
struct Table {
    const char* name;
    const char* columns;
    std::string_view kinds;
};

constexpr Table kTables[] = {
    {"users", "id, username, password, role, active", "ittti"},
    {"user_assignments", "user_id, purchase_order_id", "ii"},
    {"purchase_orders", "id, code, description, budget, created_at, status", "ittdtt"},
    {"expenses",
     "id, purchase_order_id, amount, category, description, receipt_path, status, date, approved_amount, "
     "recorded_by, decided_by, decided_at",
     "iidtttttdiit"},
    {"expense_changes",
     "id, expense_id, purchase_order_id, action, changed_at, user_id, old_status, new_status, "
     "old_approved_amount, new_approved_amount, old_amount, new_amount, old_category, new_category, "
     "old_description, new_description",
     "iiittittddddtttt"},
};

}  // namespace

CopyReport copy_to_server(const std::filesystem::path& file, const std::string& conninfo) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        throw StorageError(file.string() + ": no existe", 0);
    }
    // An older layout is brought up to date in a copy; the file stays as it is.
    TemporaryFile copy;
    sqlite::copy_database(file, copy.path());
    engine::Session source(sqlite::open(copy.path()));
    {
        engine::Transaction tx(source);
        bring_up_to_date(source, false);
        tx.commit();
    }

    engine::Session server(postgres::open(conninfo));
    engine::Transaction tx(server);
    server.lay_out_schema();
    {
        auto stored = server.prepare(
            "SELECT (SELECT count(*) FROM users) + (SELECT count(*) FROM user_assignments) + "
            "(SELECT count(*) FROM purchase_orders) + (SELECT count(*) FROM expenses) + "
            "(SELECT count(*) FROM expense_changes) + (SELECT count(*) FROM receipts)");
        stored.step();
        if (stored.column_int(0) != 0) {
            throw StorageError(postgres::describe(conninfo) + ": la base de datos ya tiene datos", 0);
        }
    }

    CopyReport report;
    std::set<std::string> receipt_paths;
    for (const Table& table : kTables) {
        auto read =
            source.prepare(std::string("SELECT ") + table.columns + " FROM " + table.name + " ORDER BY 1");
        std::string placeholders = "?";
        for (std::size_t i = 1; i < table.kinds.size(); ++i) {
            placeholders += ", ?";
        }
        auto write = server.prepare(std::string("INSERT INTO ") + table.name + " (" + table.columns +
                                    ") VALUES (" + placeholders + ")");
        const std::string name = table.name;
        std::int64_t rows = 0;
        while (read.step()) {
            write.reset();
            for (int i = 0; i < static_cast<int>(table.kinds.size()); ++i) {
                const char kind = table.kinds[static_cast<std::size_t>(i)];
                if (read.column_is_null(i)) {
                    write.bind_null(i + 1);
                } else if (kind == 'i') {
                    write.bind(i + 1, read.column_int(i));
                } else if (kind == 'd') {
                    write.bind(i + 1, read.column_double(i));
                } else {
                    write.bind(i + 1, read.column_text(i));
                }
            }
            write.run();
            ++rows;
            if (name == "expenses") {
                report.total_amount += read.column_double(2);
                if (const auto path = read.column_optional_text(5); path && !path->empty()) {
                    receipt_paths.insert(*path);
                }
            }
        }
        if (name == "users") {
            report.users = rows;
        } else if (name == "user_assignments") {
            report.assignments = rows;
        } else if (name == "purchase_orders") {
            report.orders = rows;
        } else if (name == "expenses") {
            report.expenses = rows;
        }
    }

    // Receipt paths are relative to the working directory, as when the program shows them.
    auto keep = server.prepare("INSERT INTO receipts (path, jpeg) VALUES (?, ?)");
    for (const auto& path : receipt_paths) {
        const auto bytes = read_file(path);
        if (!bytes) {
            report.missing_receipts.push_back(path);
            continue;
        }
        keep.reset();
        keep.bind(1, path).bind(2, std::span<const unsigned char>(*bytes));
        keep.run();
        ++report.receipts;
    }

    // New rows continue after the highest id the file ever gave, as they would on the file.
    std::map<std::string, std::int64_t> next;
    for (const char* table : {"users", "purchase_orders", "expenses", "expense_changes"}) {
        auto highest = source.prepare(std::string("SELECT coalesce(max(id), 0) FROM ") + table);
        highest.step();
        next[table] = highest.column_int(0);
    }
    {
        auto sequences = source.prepare("SELECT name, seq FROM sqlite_sequence");
        while (sequences.step()) {
            const std::string table = sequences.column_text(0);
            if (auto it = next.find(table); it != next.end()) {
                it->second = std::max(it->second, sequences.column_int(1));
            }
        }
    }
    for (const auto& [table, highest] : next) {
        server.prepare("SELECT setval(pg_get_serial_sequence(?, 'id'), ?, false)")
            .bind(1, table)
            .bind(2, highest + 1)
            .run();
    }
    tx.commit();
    // Vacuumed and analysed at once: until the server's background worker comes by, it plans the
    // team's first queries without statistics and checks each copied row's visibility the slow
    // way (the order list of a large file took five times as long). The rows are committed
    // already, so a refusal here costs speed, not data.
    try {
        server.exec("VACUUM (ANALYZE)");
    } catch (const std::exception&) {
    }
    return report;
}

}  // namespace database
