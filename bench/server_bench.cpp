// Team server figures: the same storage calls and screens as on the file, each against the bare
// query on the same server over the same local socket (libpq alone, the same statement, every
// value read), measured in the same run. VELMORA_BENCH_SERVER names an empty database of a
// throwaway cluster; the data set is copied into it first.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "bench_gui.h"
#include "bench_rounds.h"
#include "bench_window_rounds.h"
#include "database.h"
#include "main_qt.h"

namespace {

using velmora_bench::add;

// The statements storage sends, with the statuses bound as it binds them.
constexpr const char* kSummarySql =
    "SELECT po.id, po.code, po.description, po.budget, "
    "COALESCE((SELECT SUM(CASE WHEN e.status IN ($1, $2) THEN e.approved_amount "
    "WHEN e.status = $3 THEN 0 ELSE e.amount END) "
    "FROM expenses e WHERE e.purchase_order_id = po.id), 0), "
    "po.status FROM purchase_orders po ORDER BY po.id";
constexpr const char* kHistorySql =
    "SELECT e.id, e.amount, e.category, e.description, e.receipt_path, e.date, po.code, e.status, "
    "e.approved_amount FROM expenses e JOIN purchase_orders po ON po.id = e.purchase_order_id "
    "ORDER BY e.date DESC";

struct Conn {
    PGconn* conn;
    explicit Conn(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {}
    ~Conn() { PQfinish(conn); }
};

// One bare query: sent with its parameters, every value of every row read. Returns a checksum so
// nothing can be optimised away.
double bare_query(PGconn* conn, const char* sql, const std::vector<const char*>& params = {}) {
    PGresult* result =
        PQexecParams(conn, sql, static_cast<int>(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    double sum = 0;
    if (PQresultStatus(result) == PGRES_TUPLES_OK) {
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                sum += PQgetlength(result, r, c) + (PQgetisnull(result, r, c) ? 1 : 0);
                benchmark::DoNotOptimize(PQgetvalue(result, r, c));
            }
        }
    } else {
        std::cerr << PQresultErrorMessage(result);
    }
    PQclear(result);
    return sum;
}

const std::vector<const char*> kStatuses = {database::kExpenseApproved, database::kExpensePartial,
                                            database::kExpenseRejected};

}  // namespace

int main(int argc, char** argv) {
    const char* server = std::getenv("VELMORA_BENCH_SERVER");
    if (server == nullptr || *server == '\0') {
        std::cerr << "VELMORA_BENCH_SERVER names no server (scripts/bench starts one)\n";
        return 64;
    }
    const std::string conninfo = server;
    velmora_bench::prefer_offscreen();
    QApplication app(argc, argv);
    QTemporaryDir work;
    if (!velmora_bench::enter_work_dir(work)) {
        return 1;
    }
    const auto file = velmora_bench::ensure_dataset();
    const auto facts = velmora_bench::read_facts(file);
    try {
        const auto report = database::copy_to_server(file, conninfo);
        std::cerr << "copied " << report.expenses << " expenses to the server\n";
    } catch (const std::exception& error) {
        std::cerr << "cannot copy the data set to the server: " << error.what() << "\n";
        return 1;
    }
    database::set_database_setting(conninfo);
    Conn bare(conninfo);
    if (PQstatus(bare.conn) != CONNECTION_OK) {
        std::cerr << PQerrorMessage(bare.conn);
        return 1;
    }
    const database::UserRecord admin{facts.admin_id, velmora_bench::kAdminName, database::kRoleAdmin};

    add("server/summary/admin", 10, 9, [](benchmark::State& state) {
        std::size_t rows = 0;
        for (auto _ : state) {
            rows = database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin).size();
        }
        state.counters["rows"] = static_cast<double>(rows);
    });
    add("server/ref/summary", 10, 9, [&bare](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_query(bare.conn, kSummarySql, kStatuses));
        }
    });

    add("server/all_expenses/admin", 2, 9, velmora_bench::all_expenses_rounds);
    add("server/ref/history", 2, 9, [&bare](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_query(bare.conn, kHistorySql));
        }
    });

    add("server/window/admin", 1, 7,
        [&](benchmark::State& state) { velmora_bench::window_rounds(state, admin); });
    add("server/ref/window_reads", 2, 7, [&bare](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bare_query(bare.conn, kSummarySql, kStatuses));
            benchmark::DoNotOptimize(bare_query(bare.conn, kHistorySql));
        }
    });

    std::unique_ptr<VelmoraQt> save_window;
    add("server/save_expense", 2, 7,
        [&](benchmark::State& state) { velmora_bench::save_expense_rounds(state, save_window, admin); });

    // The first operation of a process: connecting, the session's settings, one small query.
    add("server/first_connection", 20, 9, [&conninfo](benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            database::set_database_setting(conninfo);  // ends the process's connection
            state.ResumeTiming();
            benchmark::DoNotOptimize(database::count_users());
        }
    });
    add("server/ref/connect", 20, 9, [&conninfo](benchmark::State& state) {
        for (auto _ : state) {
            Conn c(conninfo);
            benchmark::DoNotOptimize(bare_query(c.conn, "SELECT count(*) FROM users"));
        }
    });

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    save_window.reset();
    return 0;
}
