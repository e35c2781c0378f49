// Storage figures against the bare SQLite (or OpenSSL) work underneath them, measured in the
// same run on the same file.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "bench_data.h"
#include "bench_rounds.h"
#include "database.h"
#include "database/password.h"

namespace {

using velmora_bench::add;
using velmora_bench::bare_read;

// The exact statements storage runs, read by the bare loops column by column.
constexpr const char* kAllExpensesSql =
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id "
    "ORDER BY e.date DESC";
// Same nine columns as the admin history. The extra join on user_assignments, with the user id
// bound to the single ?, keeps only expenses on orders assigned to that user.
constexpr const char* kUserExpensesSql =
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id "
    "JOIN user_assignments ua ON ua.purchase_order_id = e.purchase_order_id AND ua.user_id = ? "
    "ORDER BY e.date DESC";
// One letter per selected column, nine for nine, in column order: id first, amount and
// approved_amount share d, and the six columns between them take t.
constexpr const char* kHistoryTypes = "idttttttd";
// No join and no code column, so this returns eight columns for the one bound order.
constexpr const char* kOrderExpensesSql =
    "SELECT id, amount, category, description, receipt_path, date, status, approved_amount "
    "FROM expenses WHERE purchase_order_id = ? ORDER BY date DESC";
// Eight letters for the eight columns: the history's letters with the po.code column dropped.
constexpr const char* kOrderExpenseTypes = "idtttttd";

// Reads the file's bytes unchanged: binary mode means no line endings are translated. A file that
// cannot be opened reads as an empty string.
std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The data set is ensured and its facts read before storage is pointed at the file. Each storage
// benchmark is then paired with a bare reference on the same file, and the references reuse
// storage's exact statements.
int main(int argc, char** argv) {
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    database::set_db_path(file);

    // A current file must come out of init_db exactly as it went in; measuring a start-up that
    // rewrites the file would measure the wrong thing.
    {
        // The comparison is byte for byte. This first init_db call is untimed and happens before
        // any benchmark runs.
        const std::string before = read_whole(file);
        database::init_db();
        if (read_whole(file) != before) {
            std::cerr << "init_db changed a current file: " << file << "\n";
            return 1;
        }
    }

    // The rows counter holds the size from the last iteration only, so it shows the result size,
    // not a running total.
    add("summary/admin", 20, 15, [](benchmark::State& state) {
        std::size_t rows = 0;
        for (auto _ : state) {
            rows = database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin).size();
        }
        state.counters["rows"] = static_cast<double>(rows);
    });
    // The role is passed as the literal "user" rather than a named constant.
    add("summary/user", 20, 15, [&facts](benchmark::State& state) {
        std::size_t rows = 0;
        for (auto _ : state) {
            rows = database::get_purchase_orders_summary(facts.user_id, "user").size();
        }
        state.counters["rows"] = static_cast<double>(rows);
    });
    // The reference is one aggregate row over every expense. Its type letters "id" cover exactly
    // its two columns.
    add("ref/count_sum", 20, 15, [&file](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_read(file, "SELECT count(*), sum(amount) FROM expenses", "id"));
        }
    });

    add("all_expenses/admin", 2, 9, velmora_bench::all_expenses_rounds);
    add("ref/all_expenses_admin", 2, 9, [&file](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_read(file, kAllExpensesSql, kHistoryTypes));
        }
    });
    // The restricted history for the user named by the facts; the reference below binds the same
    // id to the same statement.
    add("all_expenses/user", 20, 9, [&facts](benchmark::State& state) {
        std::size_t rows = 0;
        for (auto _ : state) {
            rows = database::get_all_expenses(facts.user_id, "user").size();
        }
        state.counters["rows"] = static_cast<double>(rows);
    });
    add("ref/all_expenses_user", 20, 9, [&file, &facts](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_read(file, kUserExpensesSql, kHistoryTypes, facts.user_id));
        }
    });

    // Runs against the order the facts name as busiest, so the per-order list is measured at its
    // largest.
    add("expenses_by_oc", 200, 9, [&facts](benchmark::State& state) {
        std::size_t rows = 0;
        for (auto _ : state) {
            rows = database::get_expenses_by_oc(facts.busiest_order).size();
        }
        state.counters["rows"] = static_cast<double>(rows);
    });
    add("ref/expenses_by_oc", 200, 9, [&file, &facts](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                bare_read(file, kOrderExpensesSql, kOrderExpenseTypes, facts.busiest_order));
        }
    });

    // The start-up check above proved that init_db leaves this file as it was. Each iteration
    // therefore times the check on a current file, not a rewrite.
    add("init_db/current", 200, 15, [](benchmark::State& state) {
        for (auto _ : state) {
            database::init_db();
        }
    });
    // The bare floor under init_db: the file is opened with the same read-write-create flags and
    // closed again, and no statement is run.
    add("ref/open_close", 200, 15, [&file](benchmark::State& state) {
        for (auto _ : state) {
            sqlite3* db = nullptr;
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            sqlite3_close(db);
        }
    });

    // The first failed sign-in marks the run as an error and leaves the loop, so no time is
    // reported for a broken login.
    add("verify_login", 1, 9, [](benchmark::State& state) {
        for (auto _ : state) {
            if (!database::verify_login(velmora_bench::kAdminName, velmora_bench::kAdminPassword)) {
                state.SkipWithError("the benchmark administrator could not sign in");
                break;
            }
        }
    });
    // Refusals: an unknown name, an account that left (its right password) and a wrong password
    // each cost the same single derivation as a successful sign-in.
    const struct {
        const char* name;
        const char* username;
        const char* password;
    } refusals[] = {
        {"verify_login/unknown_name", "nadie", velmora_bench::kAdminPassword},
        {"verify_login/deactivated", velmora_bench::kInactiveName, velmora_bench::kInactivePassword},
        {"verify_login/wrong_password", velmora_bench::kAdminName, "otra clave"},
    };
    // Each refusal is copied into its lambda, so every registered benchmark carries its own name
    // and credentials.
    for (const auto& refusal : refusals) {
        add(refusal.name, 1, 9, [refusal](benchmark::State& state) {
            for (auto _ : state) {
                // Here a successful sign-in is the failure, and it ends the run the same way.
                if (database::verify_login(refusal.username, refusal.password)) {
                    state.SkipWithError("a sign-in that should be refused succeeded");
                    break;
                }
            }
        });
    }
    // The bare derivation uses storage's own salt length, key length and iteration count with
    // SHA-256. The salt's contents do not change the amount of work.
    add("ref/pbkdf2", 1, 9, [](benchmark::State& state) {
        const std::string password = velmora_bench::kAdminPassword;
        std::array<unsigned char, database::password::kSaltBytes> salt{};
        std::array<unsigned char, database::password::kKeyBytes> key{};
        for (auto _ : state) {
            PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                              static_cast<int>(salt.size()),
                              static_cast<int>(database::password::kIterations), EVP_sha256(),
                              static_cast<int>(key.size()), key.data());
            // Keeps the derived key observable so the derivation is not dropped.
            benchmark::DoNotOptimize(key.data());
        }
    });

    // The data set's sizes are written into the benchmark output's context, so the figures can be
    // read against the volumes they came from.
    benchmark::AddCustomContext("orders", std::to_string(velmora_bench::kOrders));
    benchmark::AddCustomContext("expenses", std::to_string(velmora_bench::kExpenses));
    benchmark::AddCustomContext("user_orders", std::to_string(facts.user_orders));
    benchmark::AddCustomContext("user_expenses", std::to_string(facts.user_expenses));
    benchmark::AddCustomContext("busiest_order_expenses", std::to_string(facts.busiest_order_expenses));

    // All benchmarks are registered before the command line is parsed. Any argument the library
    // does not recognise ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
